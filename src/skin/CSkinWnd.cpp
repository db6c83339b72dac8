#include "skin/CSkinWnd.h"

#include "skin/PanelFonts.h"
#include "skin/SkinMenu.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLoggingCategory>
#include <QWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QToolTip>

Q_LOGGING_CATEGORY(lcSkinFields, "vantrel.skin.fields", QtWarningMsg)

namespace vantrel {

void CSkinWnd::UseWholePixels(QPainter& painter)
{
    // On a scaled screen every bitmap pixel becomes a block of whole device
    // pixels, copied, never blended with its neighbours.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

CSkinWnd::CSkinWnd(int builtinId, const QString& fileName)
    : QWidget(nullptr, Qt::Widget)
    , m_backgroundFile(fileName)
    , m_backgroundId(builtinId)
{
    m_background = skin::LoadSkinBitmap(fileName, builtinId);
    // The size is taken once: a later skin is drawn into the same size.
    m_backgroundSize = m_background.isNull() ? QSize(0, 0) : m_background.size();
    m_layoutWidth = m_backgroundSize.width();
    m_currentHeight = m_backgroundSize.height();
    m_handCursor = skin::LoadSkinCursor(skin::IDC_HAND, Qt::OpenHandCursor);
    m_grabCursor = skin::LoadSkinCursor(skin::IDC_GRAB, Qt::ClosedHandCursor);
    LoadSkinBitmap(&m_minimizeStrip, QStringLiteral("vt_min_win.bmp"), skin::IDB_MIN_WIN);
    // The panel paints every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    setCursor(m_handCursor);
    resize(m_layoutWidth, m_currentHeight);
}

CSkinWnd::~CSkinWnd()
{
    if (m_created)
        StoreMinimizedFlag();
}

void CSkinWnd::EnableMinimize(const IntSetting& key)
{
    m_minimizeKey = &key;
    m_minimized = SettingsStore::Instance().Get(key);
    if (m_minimized != 0)
        m_currentHeight = kTitleHeight;
    m_hasMinimizeButton = true;
    resize(m_layoutWidth, m_currentHeight);
}

void CSkinWnd::StoreMinimizedFlag() const
{
    if (m_minimizeKey)
        SettingsStore::Instance().Set(*m_minimizeKey, m_minimized);
}

bool CSkinWnd::Create(QWidget* parent, int controlId)
{
    setParent(parent);
    setObjectName(QString::number(controlId));
    setGeometry(0, 0, m_layoutWidth, m_currentHeight);
    m_created = true;
    if (!OnCreate()) {
        m_created = false;
        return false;
    }
    show();
    return true;
}

bool CSkinWnd::OnCreate()
{
    if (m_hasMinimizeButton) {
        m_minimizeButton.Create(this, cmd::ID_MINIMIZE, 12, 3, &m_minimizeStrip,
                                &m_minimizeGeometry);
        connect(&m_minimizeButton, &CSkinButton::commandSent, this, &CSkinWnd::OnCommand);
    }
    return true;
}

void CSkinWnd::OnCommand(int commandId)
{
    if (commandId == cmd::ID_MINIMIZE)
        ToggleMinimized();
}

void CSkinWnd::ToggleMinimized()
{
    if (m_minimized != 0) {
        m_currentHeight = m_backgroundSize.height();
        m_minimized = 0;
    } else {
        m_currentHeight = kTitleHeight;
        m_minimized = 1;
    }
    setGeometry(x(), y(), width(), m_currentHeight);
    update();
    // Stored now as well as at the end, so a lost X connection or a kill
    // keeps the fold.
    if (m_created)
        StoreMinimizedFlag();
    Q_EMIT layoutRequested();
}

void CSkinWnd::ReloadBaseBitmaps()
{
    LoadSkinBitmap(&m_background, m_backgroundFile, m_backgroundId);
    LoadSkinBitmap(&m_minimizeStrip, QStringLiteral("vt_min_win.bmp"), skin::IDB_MIN_WIN);
    m_minimizeButton.update();
}

void CSkinWnd::RestoreBackground(QPainter& painter, const QRect& rect) const
{
    if (!m_background.isNull())
        painter.drawImage(rect.topLeft(), m_background, rect);
}

QFont CSkinWnd::PanelFont()
{
    if (const IPanelFonts* fonts = RegisteredPanelFonts())
        return fonts->PanelFont();
    return MakePanelFont(PrimaryScreenDpi());
}

QFont CSkinWnd::ButtonFont()
{
    if (const IPanelFonts* fonts = RegisteredPanelFonts())
        return fonts->ButtonFont();
    return skin::MakeButtonFont(skin::ReadButtonFontSpec(skin::GetSkinFolder(), PrimaryScreenDpi()));
}

void CSkinWnd::DrawFieldText(QPainter& painter, const QRect& rect, const QString& text,
                             Qt::Alignment horizontal)
{
    // Measured as drawn: the painter's font on the painter's device.
    const QFontMetricsF fm(painter.font(), painter.device());
    const QString shown = fm.elidedText(text, Qt::ElideRight, rect.width());
    // For skin authors and scaled screens: which figures the layout cuts.
    if (shown != text)
        qCDebug(lcSkinFields, "\"%s\" does not fit its field of %d pixels (%.1f needed)",
                qPrintable(text), rect.width(), fm.horizontalAdvance(text));
    painter.drawText(rect, horizontal | Qt::AlignTop | Qt::TextSingleLine, shown);
}

QString CSkinWnd::FitFigure(std::uint64_t value, const skin::FieldUnits& units, const QRect& field) const
{
    // The font and device PaintContents draws with (the panel font on this
    // widget), so the text chosen here is the text that fits when drawn.
    return skin::FitFieldText(value, units, field.width(), QFontMetricsF(PanelFont(), this));
}

CSkinWnd::FieldTip CSkinWnd::FieldToolTipAt(const QPoint&) const
{
    return {};
}

bool CSkinWnd::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const FieldTip tip = FieldToolTipAt(help->pos());
        if (!tip.text.isEmpty()) {
            QToolTip::showText(help->globalPos(), tip.text, this, tip.field);
            return true;
        }
    }
    return QWidget::event(e);
}

void CSkinWnd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    UseWholePixels(p);
    // Outside the background (a smaller skin bitmap) the panel shows black
    // rather than whatever was on the screen.
    const QRect bg = m_background.rect();
    if (!bg.contains(rect()))
        p.fillRect(rect(), Qt::black);
    if (!m_background.isNull())
        p.drawImage(QPoint(0, 0), m_background, bg);
    PaintContents(p);
}

void CSkinWnd::PaintContents(QPainter&) {}

QRect CSkinWnd::ScreenUnder(QPoint globalPos) const
{
    const QScreen* s = QGuiApplication::screenAt(globalPos);
    if (!s)
        s = screen();
    if (!s)
        s = QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect();
}

void CSkinWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A Wayland window cannot move itself: the compositor moves it (and
    // places it where it likes).
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        if (QWindow* handle = window()->windowHandle())
            handle->startSystemMove();
        event->accept();
        return;
    }
    // Drag the whole monitor window by this panel.
    const QPoint global = event->globalPosition().toPoint();
    m_dragOffset = global - window()->frameGeometry().topLeft();
    m_dragging = true;
    setCursor(m_grabCursor);
    event->accept();
}

void CSkinWnd::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging) {
        // The screen under the pointer now, not the one the drag began on:
        // on screens side by side the monitor crosses to the next one.
        QWidget* w = window();
        const QPoint pointer = event->globalPosition().toPoint();
        const QPoint target = skin::SnapToScreenEdges(pointer - m_dragOffset,
                                                      w->frameGeometry().size(),
                                                      ScreenUnder(pointer));
        w->move(target);
    }
    QWidget::mouseMoveEvent(event);
}

void CSkinWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        setCursor(m_handCursor);
        Q_EMIT dragFinished();
    }
    QWidget::mouseReleaseEvent(event);
}

void CSkinWnd::contextMenuEvent(QContextMenuEvent* event)
{
    // From the keyboard the menu opens 5 pixels right of and below the panel's
    // top-left corner; from the mouse, where the mouse is.
    const QPoint at = event->reason() == QContextMenuEvent::Keyboard
                          ? mapToGlobal(QPoint(5, 5))
                          : event->globalPos();
    ShowContextMenu(at);
    event->accept();
}

void CSkinWnd::ShowContextMenu(const QPoint& globalPos)
{
    // Owned by the main window, so it stays on top of it and goes with it.
    QPointer<QMenu> menu = BuildContextMenu(window());
    const QPointer<CSkinWnd> self(this);
    QAction* chosen = menu->exec(globalPos);
    const int id = chosen ? chosen->data().toInt() : 0;
    delete menu;
    if (id != 0 && self)
        Q_EMIT commandRequested(id, this);
}

void CSkinWnd::PostCommand(int commandId)
{
    const QPointer<CSkinWnd> self(this);
    QTimer::singleShot(0, this, [self, commandId] {
        if (self)
            Q_EMIT self->commandRequested(commandId, self);
    });
}

}  // namespace vantrel
