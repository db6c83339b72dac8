/*
 * Sets the system clock through one of two IClockSetter implementations and picks the one in
 * force. SystemClockSetter calls clock_settime() and, only when that fails with EPERM, hands the
 * same time to TimedatedClockSetter, which sends a blocking SetTime call to the timedate1 service
 * on the system bus. Both return a ClockSetResult whose status separates an unreachable service
 * (NoPrivilege) from a refusal, with the failing call in its detail. ClockSetter() returns the
 * setter that SetClockSetter() swapped in atomically, or the static system setter when none is.
 */
#include "tools/timesync/ClockSetter.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QLoggingCategory>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace vantrel {
namespace {

Q_LOGGING_CATEGORY(lcClock, "vantrel.tools.clock")

constexpr const char* kTimedateService = "org.freedesktop.timedate1";
constexpr const char* kTimedatePath = "/org/freedesktop/timedate1";
constexpr const char* kTimedateInterface = "org.freedesktop.timedate1";

// Errors that mean nobody answered: no bus, or no time service on it.
bool IsNoService(const QDBusError& error)
{
    switch (error.type()) {
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
        return true;
    default:
        return false;
    }
}

SystemClockSetter g_system;
std::atomic<IClockSetter*> g_setter{nullptr};

}  // namespace

TimedatedClockSetter::TimedatedClockSetter(BusFactory connect) : m_connect(std::move(connect)) {}

ClockSetResult TimedatedClockSetter::SetSystemTime(const SystemTime& utc, bool interactive)
{
    // An empty factory falls back to the system bus.
    const QDBusConnection bus = m_connect ? m_connect() : QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        const QString why = bus.lastError().isValid() ? bus.lastError().message()
                                                      : QStringLiteral("no system bus");
        // No bus at all is reported like an absent service, as NoPrivilege, not as a refusal.
        return {ClockSetStatus::NoPrivilege, QStringLiteral("D-Bus: %1").arg(why)};
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(kTimedateService), QLatin1String(kTimedatePath),
        QLatin1String(kTimedateInterface), QStringLiteral("SetTime"));
    // Microseconds since 1970-01-01 UTC, absolute; whether polkit may ask the
    // user goes both in the call's argument and in the message's flag.
    const qint64 usec = qint64(UnixSeconds(utc)) * 1000000 + qint64(utc.milliseconds) * 1000;
    // Example: 1970-01-01 00:00:01.250 gives 1,000,000 + 250,000 = 1,250,000 µs; the false is
    // SetTime's relative flag, so the value is an absolute time.
    call << QVariant::fromValue(usec) << false << interactive;
    call.setInteractiveAuthorizationAllowed(interactive);
    // Blocks this thread for up to kCallTimeout, long enough for a password prompt to be answered.
    const QDBusMessage reply =
        bus.call(call, QDBus::Block, static_cast<int>(std::chrono::milliseconds(kCallTimeout).count()));
    if (reply.type() == QDBusMessage::ReplyMessage)
        return {ClockSetStatus::Set, {}};
    const QDBusError error(reply);
    const QString detail =
        QStringLiteral("%1.SetTime: %2: %3").arg(QLatin1String(kTimedateInterface), error.name(), error.message());
    qCInfo(lcClock, "%s", qPrintable(detail));
    return {IsNoService(error) ? ClockSetStatus::NoPrivilege : ClockSetStatus::Refused, detail};
}

ClockSetResult SystemClockSetter::SetSystemTime(const SystemTime& utc, bool interactive)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(UnixSeconds(utc));
    ts.tv_nsec = static_cast<long>(utc.milliseconds) * 1000000L;
    if (::clock_settime(CLOCK_REALTIME, &ts) == 0)
        return {ClockSetStatus::Set, {}};
    const int e = errno;
    const QString why = QStringLiteral("clock_settime: %1").arg(QString::fromLocal8Bit(std::strerror(e)));
    qCInfo(lcClock, "%s", qPrintable(why));
    // Only EPERM leads on to the time service; any other errno is returned at once as Refused.
    if (e != EPERM)
        return {ClockSetStatus::Refused, why};
    ClockSetResult viaService = TimedatedClockSetter().SetSystemTime(utc, interactive);
    // When the service is unreachable too, both reasons are kept in the detail, the local one
    // first.
    if (viaService.status == ClockSetStatus::NoPrivilege)
        viaService.detail = why + QStringLiteral("; ") + viaService.detail;
    return viaService;
}

IClockSetter& ClockSetter()
{
    IClockSetter* s = g_setter.load();
    return s ? *s : g_system;
}

IClockSetter* SetClockSetter(IClockSetter* setter)
{
    // Returns the previous pointer so the caller can put it back later.
    return g_setter.exchange(setter);
}

}  // namespace vantrel
