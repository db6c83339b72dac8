#pragma once
// The "About" page (template 160): the About picture (built-in bitmap 149)
// stretched over the whole page, with the version text in white over it.
#include <QPixmap>
#include <QString>
#include <QWidget>

class QLabel;

namespace vantrel {

class COptAboutPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 160;
    static constexpr int kPictureId = 149;
    static constexpr int kVersionId = 1036;

    explicit COptAboutPage(QWidget* parent = nullptr);

    static QString Title();
    // "Vantrel Version 2.51": the first line of string 179 with the version.
    static QString VersionText();

    const QPixmap& Picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_picture;
    QLabel* m_version = nullptr;
};

}  // namespace vantrel
