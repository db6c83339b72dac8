#pragma once
// The network statistics panel: kilobytes sent and received since start, a
// scrolling mirror graph of the last 63 half-second intervals (sent upward,
// received downward), the send and receive lights, 18 transfer lights and the
// transfer rate. It also keeps the since-start counts the tray tooltip shows.
#include "skin/CSkinWnd.h"
#include "skin/NetStatsModel.h"

#include <QRect>

#include <array>
#include <cstdint>

namespace vantrel {

class CNetStatsWnd : public CSkinWnd {
    Q_OBJECT
public:
    static constexpr int kControlId = 118;
    static constexpr QRect kRateRect{100, 138, 57, 12};
    static constexpr QRect kLightsRowRect{24, 123, 140, 11};
    static constexpr QRect kGraphRect{17, 64, 126, 50};
    static constexpr QRect kSentRect{112, 25, 55, 12};
    static constexpr QRect kReceivedRect{112, 42, 55, 12};
    static constexpr QRect kSendLightRect{151, 66, 17, 17};
    static constexpr QRect kReceiveLightRect{151, 95, 17, 17};

    CNetStatsWnd();

    // The totals of each statistics tick (64-bit byte counts); stored only.
    void SetTotals(std::uint64_t sent, std::uint64_t received);
    // The same with the reading's clocks, which the intervals are measured by
    // (NetStatsModel::SetReading); stored only.
    void SetReading(const TotalsReading& reading) { m_model.SetReading(reading); }
    // The machine resumed from sleep: the intervals start again from the next
    // reading (NetStatsModel::Rebase).
    void Rebase() { m_model.Rebase(); }
    // One 500 ms interval: records it and repaints the figures.
    void TakeSample();

    // For the tooltip: bytes since the first totals of the run, the latest
    // totals and the base totals.
    std::uint64_t SentSinceStart() const { return m_model.SentSinceStart(); }
    std::uint64_t ReceivedSinceStart() const { return m_model.ReceivedSinceStart(); }
    std::uint64_t CurrentSent() const { return m_model.CurrentSent(); }
    std::uint64_t CurrentReceived() const { return m_model.CurrentReceived(); }
    std::uint64_t SentBase() const { return m_model.SentBase(); }
    std::uint64_t ReceivedBase() const { return m_model.ReceivedBase(); }
    const NetStatsModel& Model() const { return m_model; }

    // The texts of the rate field ("0.00 kb") and the two total fields, as
    // they fit their fields in the panel font (skin::FitFieldText).
    QString RateText() const;
    QString SentText() const;
    QString ReceivedText() const;
    // Over a figure: its exact count (bits per second, bytes).
    FieldTip FieldToolTipAt(const QPoint& position) const override;

    void ReloadSkin() override;

protected:
    void PaintContents(QPainter& painter) override;

private:
    void LoadColors();

    // Everything the sample changes on screen, to repaint only what differs.
    struct Shown {
        bool sendLight;
        bool receiveLight;
        std::array<std::uint64_t, NetStatsModel::kHistory> sentHistory;
        std::array<std::uint64_t, NetStatsModel::kHistory> receivedHistory;
        std::uint64_t scale;
        int lit;
        QString rateText;
        QString sentText;
        QString receivedText;
    };
    Shown WhatIsShown() const;
    Shown m_shown;  // as of the last sample

    QImage m_lightsStrip;
    QImage m_xferStrip;
    ColorRef m_graphLineColor;
    ColorRef m_textColor;
    ColorRef m_graphTextColor;
    NetStatsModel m_model;
};

}  // namespace vantrel
