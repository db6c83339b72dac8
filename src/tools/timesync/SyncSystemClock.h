#pragma once
// Clock synchronisation: the time from a Time Protocol server (TimeProtocol.h)
// sets the system clock (ClockSetter.h). It runs once at start-up when
// "Settings"/"TimeSvrOpt" is exactly 1 (silent unless something fails) and on
// the Sync System Clock command (which confirms a clock that was set).
#include "tools/timesync/ClockSetter.h"
#include "tools/timesync/TimeProtocol.h"

#include <QString>

#include <chrono>
#include <cstdint>

namespace vantrel {

// A server that accepts and never sends would hold the worker for ever; a
// Time Protocol server answers at once.
inline constexpr std::chrono::seconds kTimeReceiveTimeout{30};

struct TimeFetch {
    enum class Status {
        Received,
        NoServer,       // the setting names no host
        SocketFailed,   // no socket could be created
        ConnectFailed,  // the name did not resolve, or the connection failed
        ReceiveFailed,  // the receive failed or timed out
        ShortReply,     // the server closed after fewer than 4 bytes
    };
    Status status = Status::ConnectFailed;
    std::uint32_t value = 0;  // the server's number (seconds since 1900), when received
    QString detail;           // the failing call and its reason

    // The UTC calendar time of the value received.
    SystemTime Utc() const { return UtcSystemTime(TimeProtocolToUnix(value)); }
};

// Connects to the server named by `serverSetting` ("host" or "host:port";
// port 37 by default) and reads its 4 bytes.
TimeFetch FetchTime(const QString& serverSetting,
                    std::chrono::milliseconds receiveTimeout = kTimeReceiveTimeout);

// The whole synchronisation on the calling thread, with the server read from
// "Settings"/"TimeServer": messages through the prompt service ("Could not
// create socket!", "Could not receive current time from Time Server!", a clock
// that could not be set with the reason, and with `confirm` "Your System's
// clock has been updated to Atomic Time."), nothing when the server cannot be
// reached. Returns 0, as a thread function does.
int SyncSystemClock(bool confirm);

// SyncSystemClock on a thread of its own that nobody waits for (it counts
// itself among the detached workers). Returns at once; false when no thread
// could be started.
bool StartSyncSystemClock(bool confirm);

}  // namespace vantrel
