#include "skin/CNetStatsWnd.h"

#include "core/Strings.h"

#include <QFontMetrics>
#include <QPainter>

namespace vantrel {

CNetStatsWnd::CNetStatsWnd()
    : CSkinWnd(skin::IDB_NETINFO, QStringLiteral("vt_netinfo.bmp"))
{
    LoadSkinBitmap(&m_lightsStrip, QStringLiteral("vt_srlights.bmp"), skin::IDB_SRLIGHTS);
    LoadSkinBitmap(&m_xferStrip, QStringLiteral("vt_xferlights.bmp"), skin::IDB_XFERLIGHTS);
    LoadColors();
    EnableMinimize(settings::MinNetStats);
}

void CNetStatsWnd::LoadColors()
{
    m_graphLineColor = GetSkinColor(skin::kGraphLine);
    m_textColor = GetSkinColor(skin::kText);
    m_graphTextColor = GetSkinColor(skin::kGraphText);
}

void CNetStatsWnd::SetTotals(std::uint64_t sent, std::uint64_t received)
{
    m_model.SetTotals(sent, received);
}

void CNetStatsWnd::TakeSample()
{
    m_model.TakeSample();
    // Everything but the labels changes: the graph, both totals, both lights,
    // the transfer lights and the rate.
    update(kGraphRect);
    update(kSentRect);
    update(kReceivedRect);
    update(kSendLightRect);
    update(kReceiveLightRect);
    update(kRateRect);
    update(kLightsRowRect);
}

QString CNetStatsWnd::RateText() const
{
    // Bytes per half second x 8: kilobits per half second, as the panel has
    // always shown it.
    return skin::FormatKilo(m_model.Rate() * 8, false) + QStringLiteral(" kb");
}

QString CNetStatsWnd::SentText() const
{
    return skin::FormatKilo(m_model.SentSinceStart(), false);
}

QString CNetStatsWnd::ReceivedText() const
{
    return skin::FormatKilo(m_model.ReceivedSinceStart(), false);
}

void CNetStatsWnd::PaintContents(QPainter& p)
{
    // The send and receive lights: green while data flowed in the newest interval.
    constexpr int kCell = 17;
    p.drawImage(kSendLightRect.topLeft(), m_lightsStrip,
                QRect(0, m_model.NewestSent() > 0 ? 0 : kCell, kCell, kCell));
    p.drawImage(kReceiveLightRect.topLeft(), m_lightsStrip,
                QRect(0, m_model.NewestReceived() > 0 ? 0 : kCell, kCell, kCell));

    // The graph: its labels, then sent upward and received downward.
    p.setFont(PanelFont());
    const QFontMetrics fm(p.font());
    p.setPen(ToQColor(m_graphTextColor));
    const int textHeight = fm.height() + std::max(0, fm.leading());
    const int bottom = kGraphRect.top() + kGraphRect.height();  // exclusive, as the rectangle is given
    p.drawText(QRect(kGraphRect.left() + 1, kGraphRect.top() + 1, kGraphRect.width(), textHeight),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, strings::Load(strings::IDS_SEND));
    p.drawText(QRect(kGraphRect.left() + 1, bottom - textHeight, kGraphRect.width(), textHeight),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
               strings::Load(strings::IDS_RECEIVE));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(ToQColor(m_graphLineColor), 0));
    for (const bool sent : {true, false}) {
        const std::vector<QPoint> points = m_model.GraphPoints(kGraphRect, sent);
        p.drawPolyline(points.data(), static_cast<int>(points.size()));
    }

    // The transfer lights: 0-5 green, 6-11 yellow, 12-17 red; lit up to the rate.
    const int lit = m_model.LitCount();
    for (int s = 0; s < NetStatsModel::kTransferLights; ++s)
        p.drawImage(QPoint(28 + 7 * s, 123), m_xferStrip,
                    QRect((s / 6) * 6, s < lit ? 0 : 11, 6, 11));

    p.setPen(ToQColor(m_textColor));
    DrawFieldText(p, kRateRect, RateText(), Qt::AlignHCenter);
    DrawFieldText(p, kSentRect, SentText(), Qt::AlignRight);
    DrawFieldText(p, kReceivedRect, ReceivedText(), Qt::AlignRight);
}

void CNetStatsWnd::ReloadSkin()
{
    LoadSkinBitmap(&m_lightsStrip, QStringLiteral("vt_srlights.bmp"), skin::IDB_SRLIGHTS);
    LoadSkinBitmap(&m_xferStrip, QStringLiteral("vt_xferlights.bmp"), skin::IDB_XFERLIGHTS);
    ReloadBaseBitmaps();
    LoadColors();
    update();
}

}  // namespace vantrel
