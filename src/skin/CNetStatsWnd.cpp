#include "skin/CNetStatsWnd.h"

#include "core/Strings.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace vantrel {

CNetStatsWnd::CNetStatsWnd()
    : CSkinWnd(skin::IDB_NETINFO, QStringLiteral("vt_netinfo.bmp"))
{
    LoadSkinBitmap(&m_lightsStrip, QStringLiteral("vt_srlights.bmp"), skin::IDB_SRLIGHTS);
    LoadSkinBitmap(&m_xferStrip, QStringLiteral("vt_xferlights.bmp"), skin::IDB_XFERLIGHTS);
    LoadColors();
    EnableMinimize(settings::MinNetStats);
    m_shown = WhatIsShown();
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

CNetStatsWnd::Shown CNetStatsWnd::WhatIsShown() const
{
    return Shown{m_model.NewestSent() > 0, m_model.NewestReceived() > 0, m_model.SentHistory(),
                 m_model.ReceivedHistory(), m_model.ScaleMax(), m_model.LitCount(), RateText(), SentText(),
                 ReceivedText()};
}

void CNetStatsWnd::TakeSample()
{
    // Only the fields whose picture changed since the last sample are
    // repainted: an idle line leaves every figure as it was, and then nothing
    // is drawn at all. The since-start totals move with SetTotals, between
    // samples, so the comparison is with what the last sample showed.
    m_model.TakeSample();
    const Shown after = WhatIsShown();
    const Shown before = std::exchange(m_shown, after);
    // The graph depends on both histories and the scale alone; intervals of
    // 0 bytes lie on the centre line whatever the scale.
    const auto empty = [](const auto& history) {
        return std::all_of(history.begin(), history.end(), [](std::uint64_t v) { return v == 0; });
    };
    if (before.sentHistory != after.sentHistory || before.receivedHistory != after.receivedHistory ||
        (before.scale != after.scale && !(empty(after.sentHistory) && empty(after.receivedHistory))))
        update(kGraphRect);
    if (before.sentText != after.sentText)
        update(kSentRect);
    if (before.receivedText != after.receivedText)
        update(kReceivedRect);
    if (before.sendLight != after.sendLight)
        update(kSendLightRect);
    if (before.receiveLight != after.receiveLight)
        update(kReceiveLightRect);
    if (before.rateText != after.rateText)
        update(kRateRect);
    if (before.lit != after.lit)
        update(kLightsRowRect);
}

QString CNetStatsWnd::RateText() const
{
    // Kilobits per second (1024 bits per second), the unit of the connection
    // panel's "kb" beside it; Mb and up when that does not fit.
    return FitFigure(m_model.RateBitsPerSecond(), skin::kRateUnits, kRateRect);
}

QString CNetStatsWnd::SentText() const
{
    return FitFigure(m_model.SentSinceStart(), skin::kKiloByteUnits, kSentRect);
}

QString CNetStatsWnd::ReceivedText() const
{
    return FitFigure(m_model.ReceivedSinceStart(), skin::kKiloByteUnits, kReceivedRect);
}

CSkinWnd::FieldTip CNetStatsWnd::FieldToolTipAt(const QPoint& position) const
{
    const QLocale locale;
    const auto tip = [&](const char* text, std::uint64_t count, const QRect& field) {
        return FieldTip{QString::fromLatin1(text).arg(locale.toString(qulonglong(count))), field};
    };
    if (kRateRect.contains(position))
        return tip(strings::kExactBitsPerSecond, m_model.RateBitsPerSecond(), kRateRect);
    if (kSentRect.contains(position))
        return tip(strings::kExactBytesSent, m_model.SentSinceStart(), kSentRect);
    if (kReceivedRect.contains(position))
        return tip(strings::kExactBytesReceived, m_model.ReceivedSinceStart(), kReceivedRect);
    return {};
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
