#include "skin/CSkinButton.h"

#include "skin/PanelFonts.h"
#include "skin/SkinModel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace vantrel {
namespace {

// The pointing hand is made once for all buttons.
const QCursor& PointCursor()
{
    static const QCursor cursor = skin::LoadSkinCursor(skin::IDC_POINT, Qt::PointingHandCursor);
    return cursor;
}

// The application's caption font; without an application object (a panel
// shown on its own) the same font is made from the current skin.
QFont CaptionFont()
{
    if (const IPanelFonts* fonts = RegisteredPanelFonts())
        return fonts->ButtonFont();
    return skin::MakeButtonFont(skin::ReadButtonFontSpec(skin::GetSkinFolder(), PrimaryScreenDpi()));
}

}  // namespace

CSkinButton::CSkinButton()
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void CSkinButton::Create(QWidget* parent, int commandId, int x, int y, const QImage* strip,
                         const SkinButtonGeometry* geometry)
{
    m_strip = strip;
    m_geometry = geometry;
    m_commandId = commandId;
    setObjectName(QString::number(commandId));
    setParent(parent);
    setCursor(PointCursor());
    setGeometry(x, y, geometry->cx, geometry->cy);
    show();
}

void CSkinButton::SetColors(ColorRef normal, ColorRef highlighted)
{
    m_normalColor = normal;
    m_highlightColor = highlighted;
}

void CSkinButton::SetCaption(const QString& text)
{
    m_caption = text;
    if (parentWidget())
        update();
}

void CSkinButton::paintEvent(QPaintEvent*)
{
    if (!m_geometry)
        return;
    QPainter p(this);
    // Scaled screens: whole device pixels per bitmap pixel, never smoothed.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QPoint source = !isEnabled() ? m_geometry->disabled
                          : m_highlighted ? m_geometry->highlighted
                                          : m_geometry->normal;
    if (m_strip && !m_strip->isNull())
        p.drawImage(QPoint(0, 0), *m_strip, QRect(source, m_geometry->Size()));
    if (!m_caption.isEmpty()) {
        p.setFont(CaptionFont());
        p.setPen(ToQColor(m_highlighted ? m_highlightColor : m_normalColor));
        p.drawText(QRect(0, 0, m_geometry->cx, m_geometry->cy),
                   Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, m_caption);
    }
}

void CSkinButton::SetHighlighted(bool on)
{
    if (m_highlighted == on)
        return;
    m_highlighted = on;
    update();
}

void CSkinButton::mouseMoveEvent(QMouseEvent* event)
{
    SetHighlighted(rect().contains(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void CSkinButton::enterEvent(QEnterEvent* event)
{
    SetHighlighted(true);
    QWidget::enterEvent(event);
}

void CSkinButton::leaveEvent(QEvent* event)
{
    // Also when the pointer leaves fast, past the monitor's edge.
    SetHighlighted(false);
    QWidget::leaveEvent(event);
}

void CSkinButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The command runs on the press, before the highlight goes.
    const QPointer<CSkinButton> self(this);
    Q_EMIT commandSent(m_commandId);
    if (self)
        SetHighlighted(false);
    event->accept();
}

}  // namespace vantrel
