#include "app/DisplayTimer.h"

#include "core/Strings.h"

namespace vantrel {
namespace {

// Fills the first printf-style place `spec` of text with value. A value is
// never scanned again, so an address or time text holding '%' stays as it is.
void FillFirst(QString& text, QLatin1String spec, const QString& value)
{
    const qsizetype at = text.indexOf(spec);
    if (at >= 0)
        text.replace(at, spec.size(), value);
}

}  // namespace

TrayIconId ChooseTrayIcon(std::uint64_t sentBytes, std::uint64_t receivedBytes)
{
    if (sentBytes != 0 && receivedBytes != 0)
        return kTrayIconBoth;
    if (sentBytes != 0)
        return kTrayIconSent;
    if (receivedBytes != 0)
        return kTrayIconReceived;
    return kTrayIconIdle;
}

QString TrayTooltipText(const TrayTooltipInputs& in)
{
    // The table's texts carry printf-style places; they are filled one by one
    // so each figure keeps its own unsigned type: a signed 32-bit byte count
    // turns negative after 2 GiB.
    QString text;
    switch (in.setting) {
    case 0:
        text = strings::Load(strings::IDS_TIP_BYTES);
        FillFirst(text, QLatin1String("%llu"), QString::number(in.sentSinceStart));
        FillFirst(text, QLatin1String("%llu"), QString::number(in.receivedSinceStart));
        return text;
    case 1:
        if (in.connectSpeed == 0)
            return strings::Load(strings::IDS_TIP_NA);
        text = strings::Load(strings::IDS_TIP_CONNECTED);
        FillFirst(text, QLatin1String("%d"), QString::number(in.connectSpeed));
        FillFirst(text, QLatin1String("%s"), in.onlineText);
        return text;
    case 2:
        text = strings::Load(strings::IDS_TIP_USER_IP);
        FillFirst(text, QLatin1String("%s"), in.userAddressText);
        return text;
    default:
        return {};
    }
}

DisplayTimerLogic::Result DisplayTimerLogic::Tick(const Inputs& in, const DialupCheck& dialup)
{
    Result r;
    r.icon = ChooseTrayIcon(in.sampleSent, in.sampleReceived);

    if (dialup) {
        if (!m_online) {
            std::uint32_t speed = 0;
            const bool connected = dialup(&speed);
            // The check fills the speed in whether or not a link is up.
            m_connectSpeed = speed;
            if (connected) {
                m_online = true;
                r.connectSpeedChange = m_connectSpeed;
            } else {
                m_connectSpeed = 0;
            }
        } else if (!dialup(nullptr)) {
            m_online = false;
            m_connectSpeed = 0;
            r.connectSpeedChange = 0u;
        }
    }

    TrayTooltipInputs tip;
    tip.setting = in.tooltipSetting;
    tip.sentSinceStart = in.sentSinceStart;
    tip.receivedSinceStart = in.receivedSinceStart;
    tip.connectSpeed = m_connectSpeed;
    tip.onlineText = in.onlineText;
    tip.userAddressText = in.userAddressText;
    r.tip = TrayTooltipText(tip);
    return r;
}

}  // namespace vantrel
