#pragma once
// The small image button of the panels: a child window painted from a cell of
// its panel's button strip, lighting up while the mouse is over it, with an
// optional caption. It fires its command when the left button goes down (there
// is no pressed picture and nothing happens on release).
#include "skin/SkinButtonGeometry.h"
#include "skin/SkinModel.h"

#include <QImage>
#include <QWidget>

namespace vantrel {

class CSkinButton : public QWidget {
    Q_OBJECT
public:
    CSkinButton();

    // Stores the strip and geometry (both owned by the panel and outliving the
    // button), and shows the button as a child of `parent` at (x, y) with the
    // geometry's size. The object name becomes the command id in decimal.
    void Create(QWidget* parent, int commandId, int x, int y, const QImage* strip,
                const SkinButtonGeometry* geometry);

    // Caption colours, normal and highlighted; no repaint.
    void SetColors(ColorRef normal, ColorRef highlighted);
    // Sets the caption and repaints when the window exists.
    void SetCaption(const QString& text);

    int CommandId() const { return m_commandId; }
    const QString& Caption() const { return m_caption; }
    bool IsHighlighted() const { return m_highlighted; }
    ColorRef NormalColor() const { return m_normalColor; }
    ColorRef HighlightColor() const { return m_highlightColor; }

Q_SIGNALS:
    // Sent synchronously on the press, before the highlight is cleared.
    void commandSent(int commandId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void SetHighlighted(bool on);

    const QImage* m_strip = nullptr;
    QString m_caption;
    ColorRef m_normalColor = Rgb(0, 0, 0);
    ColorRef m_highlightColor = Rgb(255, 0, 0);
    const SkinButtonGeometry* m_geometry = nullptr;
    bool m_highlighted = false;
    int m_commandId = 0;
};

}  // namespace vantrel
