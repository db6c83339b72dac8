#pragma once
// Setting the system clock. The process sets it itself with
// clock_settime(CLOCK_REALTIME) where it may (CAP_SYS_TIME); otherwise it asks
// systemd-timedated over the system bus (org.freedesktop.timedate1.SetTime),
// which lets polkit ask the desktop user for a password. Tests put a
// recording setter in place with SetClockSetter(), so no test changes the
// machine's clock.
#include "tools/timesync/TimeProtocol.h"

#include <QString>

#include <chrono>
#include <functional>

class QDBusConnection;

namespace vantrel {

enum class ClockSetStatus {
    Set,
    NoPrivilege,  // the process may not, and no time service could do it for it
    Refused,      // the time service (or the kernel) said no
};

struct ClockSetResult {
    ClockSetStatus status = ClockSetStatus::Set;
    QString detail;  // the failing call and its reason
    bool Ok() const { return status == ClockSetStatus::Set; }
};

class IClockSetter {
public:
    virtual ~IClockSetter() = default;
    // Sets the clock to `utc` (the day of the week is ignored). `interactive`:
    // the user may be asked for a password (the menu command and vantrelctl);
    // false at start-up, where nobody asked for it.
    virtual ClockSetResult SetSystemTime(const SystemTime& utc, bool interactive) = 0;
};

// systemd-timedated's SetTime(usec_utc, relative = false, interactive) on the
// bus that `connect` gives (the system bus by default); the message allows
// interactive authorisation only when `interactive` is true.
class TimedatedClockSetter final : public IClockSetter {
public:
    using BusFactory = std::function<QDBusConnection()>;
    // The time polkit's password prompt may take before the call gives up.
    static constexpr std::chrono::seconds kCallTimeout{120};

    explicit TimedatedClockSetter(BusFactory connect = {});
    ClockSetResult SetSystemTime(const SystemTime& utc, bool interactive) override;

private:
    BusFactory m_connect;
};

// clock_settime(), and systemd-timedated when that is not permitted.
class SystemClockSetter final : public IClockSetter {
public:
    ClockSetResult SetSystemTime(const SystemTime& utc, bool interactive) override;
};

// The setter in force: SystemClockSetter unless SetClockSetter() put another
// in place (not owned; nullptr restores the system one). Returns the one put
// in place before (nullptr: the system one).
IClockSetter& ClockSetter();
IClockSetter* SetClockSetter(IClockSetter* setter);

}  // namespace vantrel
