#pragma once
// The base of the five panels that stack into the monitor window. A panel is a
// borderless child painted entirely from its skin background; dragging any
// panel moves the whole monitor (snapping to the edges of the screen under
// the pointer), a right
// click or the menu key opens menu 122, and the three statistics panels carry
// the minimise arrow that folds them to their 21-pixel title strip.
//
// Life cycle, as the main window uses it: construct the panel object (it reads
// its skin then, so its size is known), later Create() it as a child of the
// main window; the panel stores its minimised flag when it is destroyed.
#include "core/SettingsStore.h"
#include "skin/CSkinButton.h"
#include "skin/FieldText.h"
#include "skin/SkinButtonGeometry.h"
#include "skin/SkinModel.h"

#include <QCursor>
#include <QImage>
#include <QWidget>

class QPainter;

namespace vantrel {

class CSkinWnd : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTitleHeight = 21;  // pixels a minimised panel keeps

    // Loads the background (`fileName`, built-in `builtinId`) and takes its size.
    CSkinWnd(int builtinId, const QString& fileName);
    ~CSkinWnd() override;

    // Makes the window: a visible child of `parent` at (0, 0) with the
    // background's size (or 21 rows while minimised), object name `controlId`
    // in decimal. Panels add their buttons in OnCreate. False when the panel
    // could not be made (the top bar without its banner).
    bool Create(QWidget* parent, int controlId);
    bool IsCreated() const { return m_created; }

    // Replaces the panel's bitmaps and colours with the current skin's and
    // repaints. Sizes stay as they were at construction.
    virtual void ReloadSkin() = 0;

    // What the main window stacks: the background width and the current height
    // (background height, or 21 while minimised).
    int LayoutWidth() const { return m_layoutWidth; }
    int CurrentHeight() const { return m_currentHeight; }
    QSize BackgroundSize() const { return m_backgroundSize; }
    bool IsMinimized() const { return m_minimized != 0; }
    int MinimizedFlag() const { return m_minimized; }
    bool HasMinimizeButton() const { return m_hasMinimizeButton; }

    // Folds the panel to its title strip or unfolds it, then asks the main
    // window to stack the panels again (layoutRequested).
    void ToggleMinimized();

    // Writes the minimised flag to the panel's settings key (done when the
    // panel is destroyed; callable earlier).
    void StoreMinimizedFlag() const;

    // Copies `rect` of the background onto the painter at the same place.
    void RestoreBackground(QPainter& painter, const QRect& rect) const;

    const QImage& Background() const { return m_background; }

    // Handles a panel's command (from its buttons). The base knows 117.
    virtual void OnCommand(int commandId);

    // The whole screen (taskbar included) under `globalPos`, in the desktop's
    // coordinates: what a drag snaps to. The window's own screen, else the
    // primary one, when no screen lies under the point.
    QRect ScreenUnder(QPoint globalPos) const;

    // The tooltip at a panel position: the exact figure behind a rounded
    // field, shown while the pointer stays in the field. An empty text (the
    // default) leaves the panel's own tooltip.
    struct FieldTip {
        QString text;
        QRect field;
    };
    virtual FieldTip FieldToolTipAt(const QPoint& position) const;

Q_SIGNALS:
    // A command for the main window: a context-menu entry, or a button that
    // forwards to a menu command. `source` is the panel.
    void commandRequested(int commandId, QWidget* source);
    // The panel's height changed: stack the panels again.
    void layoutRequested();
    // A drag of the monitor by this panel ended (the button went up).
    void dragFinished();

protected:
    // Called by Create after the window exists; panels create their buttons
    // here (call the base first: it creates the minimise arrow).
    virtual bool OnCreate();

    // A panel with the arrow calls this from its constructor: reads the
    // minimised flag from `key` and sets the has-minimise-button flag.
    void EnableMinimize(const IntSetting& key);

    // Loads into a member bitmap; false only for a null pointer.
    static bool LoadSkinBitmap(QImage* bitmap, const QString& fileName, int id)
    {
        return skin::LoadSkinBitmap(bitmap, fileName, id);
    }
    static ColorRef GetSkinColor(const skin::ColorKey& key) { return skin::GetSkinColor(key); }

    // Reloads the background and the minimise strip (panels call this from
    // their ReloadSkin).
    void ReloadBaseBitmaps();

    // The application's fonts (fallbacks when there is no application object).
    static QFont PanelFont();
    static QFont ButtonFont();

    // Painting of skin bitmaps on a scaled screen: each pixel a block of
    // whole device pixels (nearest neighbour), never smoothed.
    static void UseWholePixels(QPainter& painter);

    // Draws `text` into `rect` on one line, cut with an ellipsis at the end
    // when it is too wide (logged in the debug category vantrel.skin.fields):
    // top-aligned, centred or right-aligned.
    static void DrawFieldText(QPainter& painter, const QRect& rect, const QString& text,
                              Qt::Alignment horizontal);
    // `value` as it fits `field` in the panel font (skin::FitFieldText),
    // measured on this panel: on a scaled screen the font is laid out at the
    // screen's scale, and its width there is what counts.
    QString FitFigure(std::uint64_t value, const skin::FieldUnits& units, const QRect& field) const;

    bool event(QEvent* event) override;

    void paintEvent(QPaintEvent* event) override;
    // Draws the panel's figures over the background.
    virtual void PaintContents(QPainter& painter);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    // Emits a command for the main window after the current event (a post).
    void PostCommand(int commandId);

private:
    void ShowContextMenu(const QPoint& globalPos);

    QSize m_backgroundSize;
    SkinButtonGeometry m_minimizeGeometry = SkinButtonGeometry::Column(0, 10, 17);
    QImage m_minimizeStrip;
    QString m_backgroundFile;
    int m_backgroundId = 0;
    QImage m_background;
    QCursor m_handCursor;
    QCursor m_grabCursor;
    QPoint m_dragOffset;
    bool m_dragging = false;
    int m_minimized = 0;
    CSkinButton m_minimizeButton;
    int m_layoutWidth = 0;
    int m_currentHeight = 0;
    bool m_hasMinimizeButton = false;
    const IntSetting* m_minimizeKey = nullptr;
    bool m_created = false;
};

}  // namespace vantrel
