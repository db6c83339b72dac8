/*
 * Keeps the website panel's figures and draws them. Each setter stores its value and repaints only
 * the field rectangle it changes, and returns early when the value is unchanged. SetWebsiteIP
 * wraps its IPv4 poster so both address families go through SetWebsite. A new address there resets
 * the hop count and round-trip time and posts a hop request, and the worker's answer returns
 * through SetHopCount. m_dim, set by DimWebsite and cleared by SetWebsite, chooses the colour
 * PaintContents uses for the website fields. event() serves tooltips from ToolTipAt, and OnCommand
 * turns the two buttons into posted commands.
 */
#include "skin/CWebStatsWnd.h"

#include "core/Strings.h"
#include "skin/SkinMenu.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace vantrel {

CWebStatsWnd::CWebStatsWnd()
    : CSkinWnd(skin::IDB_WEBSITE, QStringLiteral("vt_website.bmp"))
    , m_websiteAddressText(QStringLiteral("0.0.0.0"))
    , m_userAddress(strings::Load(strings::IDS_NO_IP))
{
    EnableMinimize(settings::MinWebStats);
    LoadColors();
    LoadSkinBitmap(&m_buttonStrip, QStringLiteral("vt_webbtns.bmp"), skin::IDB_WEBBTNS);
}

void CWebStatsWnd::LoadColors()
{
    m_textColor = GetSkinColor(skin::kText);
    m_dimColor = GetSkinColor(skin::kDimText);
}

bool CWebStatsWnd::OnCreate()
{
    if (!CSkinWnd::OnCreate())
        return false;
    m_urlButton.Create(this, cmd::ID_URL_BUTTON, 6, 23, &m_buttonStrip, &m_urlGeometry);
    m_hopsButton.Create(this, cmd::ID_HOPS_BUTTON, 6, 60, &m_buttonStrip, &m_hopsGeometry);
    connect(&m_urlButton, &CSkinButton::commandSent, this, &CWebStatsWnd::OnCommand);
    connect(&m_hopsButton, &CSkinButton::commandSent, this, &CWebStatsWnd::OnCommand);
    return true;
}

void CWebStatsWnd::SetUserIP(const QString& text)
{
    if (text == m_userAddress)
        return;
    m_userAddress = text;
    update(kUserRect);
}

void CWebStatsWnd::SetWebsiteName(const QString& name)
{
    if (name == m_websiteName)
        return;
    m_websiteName = name;
    update(kNameRect);
}

void CWebStatsWnd::SetWebsiteIP(std::uint32_t address, const QString& text,
                                const HopCountPoster& postHopRequest)
{
    AddressHopCountPoster post;
    if (postHopRequest)
        post = [&postHopRequest](const IpAddr& a) { postHopRequest(a.V4Value()); };
    SetWebsite(IpAddr::V4(address), text, post);
}

void CWebStatsWnd::SetWebsite(const IpAddr& address, const QString& text,
                              const AddressHopCountPoster& postHopRequest)
{
    // The figures are normal again. When they were dim, their fields are
    // repainted even if the same website came back: otherwise it would stay
    // grey until some other change repainted it.
    if (m_dim) {
        m_dim = false;
        update(kAddressRect);
        update(kHopsRect);
        update(kNameRect);
    }
    if (text != m_websiteAddressText) {
        m_websiteAddressText = text;
        update(kAddressRect);
    }
    // The dim flag and address text are already handled above, so an unchanged address stops here
    // and keeps its hop count and round-trip time.
    if (address == m_website)
        return;
    // A new address starts with an unknown hop count, shown as "?", until SetHopCount answers for
    // it.
    m_hopCount = 0;
    m_rtt.reset();
    update(kHopsRect);
    m_website = address;
    // A zero address is treated as no website, so no hop request is posted for it.
    if (!address.IsZero() && postHopRequest)
        postHopRequest(address);
}

void CWebStatsWnd::SetWebsiteRtt(std::optional<quint32> rtt)
{
    // The address tooltip reads this value each time it is built, so the next tooltip shows the
    // new time.
    m_rtt = rtt;  // shown only in the tooltip: nothing to repaint
}

void CWebStatsWnd::DimWebsite()
{
    if (m_dim)
        return;
    m_dim = true;
    update(kAddressRect);
    update(kHopsRect);
    update(kNameRect);
}

void CWebStatsWnd::SetHopCount(std::uint32_t address, int hops)
{
    SetHopCount(IpAddr::V4(address), hops);
}

void CWebStatsWnd::SetHopCount(const IpAddr& address, int hops)
{
    // An answer for an address that is no longer current resets to unknown.
    m_hopCount = !address.IsZero() && address == m_website ? hops : 0;
    update(kHopsRect);
}

QString CWebStatsWnd::HopText() const
{
    // A count of 0 stands for unknown. It comes from a new address or from an answer for an
    // address that is no longer current.
    return m_hopCount != 0 ? QString::number(m_hopCount) : QStringLiteral("?");
}

void CWebStatsWnd::PaintContents(QPainter& p)
{
    p.setFont(PanelFont());
    // Only the three website fields follow the dim flag. The user address is drawn in the normal
    // text colour below.
    p.setPen(ToQColor(m_dim ? m_dimColor : m_textColor));
    DrawFieldText(p, kNameRect, m_websiteName, Qt::AlignHCenter);
    const QFontMetrics fm(p.font());
    DrawFieldText(p, kAddressRect, FitAddress(fm, m_websiteAddressText, kAddressRect.width()), Qt::AlignHCenter);
    DrawFieldText(p, kHopsRect, HopText(), Qt::AlignHCenter);
    p.setPen(ToQColor(m_textColor));
    DrawFieldText(p, kUserRect, FitAddress(fm, m_userAddress, kUserRect.width()), Qt::AlignHCenter);
}

QString CWebStatsWnd::FitAddress(const QFontMetrics& metrics, const QString& text, int width)
{
    return metrics.elidedText(text, Qt::ElideMiddle, width);
}

QString CWebStatsWnd::ToolTipAt(const QPoint& position) const
{
    if (kAddressRect.contains(position)) {
        QString tip = m_websiteAddressText;
        // A website without an estimate says so: no line would read as a
        // tooltip that forgot it.
        if (!m_dim && !m_website.IsZero())
            tip += QStringLiteral("\n") +
                   (m_rtt ? QString::fromLatin1(strings::kRoundTripTime).arg(double(*m_rtt) / 1000.0, 0, 'f', 1)
                          : QString::fromLatin1(strings::kRoundTripUnknown));
        return tip;
    }
    if (kUserRect.contains(position))
        return m_userAddress;
    return {};
}

bool CWebStatsWnd::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QString tip = ToolTipAt(help->pos());
        // With no tooltip for this position, any tooltip already shown is hidden. The event is
        // still reported as handled, so the base class never sees tooltip events.
        if (tip.isEmpty()) {
            QToolTip::hideText();
            e->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    return CSkinWnd::event(e);
}

void CWebStatsWnd::ReloadSkin()
{
    LoadSkinBitmap(&m_buttonStrip, QStringLiteral("vt_webbtns.bmp"), skin::IDB_WEBBTNS);
    ReloadBaseBitmaps();
    // The colours come from the skin, so they are read again along with the bitmaps.
    LoadColors();
    update();
    m_urlButton.update();
    m_hopsButton.update();
}

void CWebStatsWnd::OnCommand(int commandId)
{
    switch (commandId) {
    case cmd::ID_URL_BUTTON:
        PostCommand(cmd::ID_WEBSITE_INFO);
        break;
    case cmd::ID_HOPS_BUTTON:
        PostCommand(cmd::ID_TRACE_ROUTE);
        break;
    default:
        CSkinWnd::OnCommand(commandId);
        break;
    }
}

}  // namespace vantrel
