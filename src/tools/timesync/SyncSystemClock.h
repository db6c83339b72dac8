#pragma once
// Clock synchronisation: the time from a Time Protocol server (TimeProtocol.h)
// sets the system clock (ClockSetter.h). It runs once at start-up when
// "Settings"/"TimeSvrOpt" is exactly 1, silently (the outcome goes to the log
// only, and nobody is asked for a password), and on the Sync System Clock
// command, which reports every outcome and confirms a clock that was set.
//
// A server's word is checked before the clock moves: a time outside the build
// day plus 68 years is refused, half the round trip is added, the exchange has
// one deadline, and a step of more than kLargeClockStep is never made at
// start-up and is made from the command only after the user agreed.
#include "tools/timesync/ClockSetter.h"
#include "tools/timesync/TimeProtocol.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace vantrel {

class StopSwitch;  // tools/shared/TcpClient.h

// The whole exchange (connect and the 4 bytes): a Time Protocol server
// answers at once, and a time that trickles in is stale.
inline constexpr std::chrono::seconds kTimeExchangeDeadline{10};
// A larger step is a changed time zone or a server that is wrong more often
// than a clock that drifted.
inline constexpr std::chrono::seconds kLargeClockStep{3600};

struct TimeFetch {
    enum class Status {
        Received,
        NoServer,       // the setting names no host
        SocketFailed,   // no socket could be created
        ConnectFailed,  // the name did not resolve, or the connection failed or timed out
        ReceiveFailed,  // the receive failed, or the deadline passed
        ShortReply,     // the server closed after fewer than 4 bytes
        InvalidTime,    // the time lies before the build day or 68 years after it
    };
    Status status = Status::ConnectFailed;
    std::uint32_t value = 0;        // the server's number (seconds since 1900), once received
    std::int64_t serverSeconds = 0; // that number in seconds since 1970 (Received only)
    std::chrono::milliseconds roundTrip{0};  // from connect() (after name resolution) to the last byte
    // The server's time when its reply came, half the round trip added,
    // minus the local clock at that moment: positive when the local clock
    // is behind, in milliseconds (Received only).
    std::int64_t offsetMs = 0;
    QString detail;  // the failing call and its reason

    // The server's own second (without the round trip), as a calendar time.
    SystemTime Utc() const { return UtcSystemTime(serverSeconds); }
};

// Connects to the server named by `serverSetting` ("host" or "host:port";
// port 37 by default) and reads its 4 bytes, all within `deadline` (name
// resolution aside). `buildSeconds` is the start of the believed span.
// Throwing `stop` (may be null) ends a connect or a receive soon after.
TimeFetch FetchTime(const QString& serverSetting,
                    std::chrono::milliseconds deadline = kTimeExchangeDeadline,
                    std::int64_t buildSeconds = BuildUnixSeconds(), StopSwitch* stop = nullptr);

// The calendar time to set now for a fetch's offset: the local clock now plus
// the offset, so a question that took the user a while costs nothing.
SystemTime ClockTargetNow(const TimeFetch& fetch);

// "The clock is 3 hours behind the server. Set it?" (or "ahead of"), the
// offset rounded to whole hours.
QString LargeStepQuestion(std::int64_t offsetMs);

// Where the offset asks for a step larger than kLargeClockStep.
bool IsLargeClockStep(std::int64_t offsetMs);

// The whole synchronisation on the calling thread, with the server read from
// "Settings"/"TimeServer". From the command (`fromCommand` true): messages
// through the prompt service ("Could not create socket!", "Could not receive
// current time from Time Server!", an invalid time, the question before a
// large step, a clock that could not be set with the reason, and "Your
// System's clock has been updated to Atomic Time."), nothing when the server
// cannot be reached, and the time service may ask for a password. At start-up
// (false): no message at all, no password prompt, no large step; the outcome
// goes to the log. Returns 0, as a thread function does.
//
// `checked` (may be empty) is called on the calling thread once the server
// has answered or failed to, before any message: the command's "checking" box
// closes then. A `stop` (may be null) thrown meanwhile abandons the
// synchronisation: nothing is said and the clock is left alone. A name
// lookup cannot be interrupted (getaddrinfo() has no cancel), so the thread
// may run on until it ends; its outcome then goes to the log only.
int SyncSystemClock(bool fromCommand, const std::shared_ptr<StopSwitch>& stop = {},
                    const std::function<void()>& checked = {});

// SyncSystemClock on a thread of its own that nobody waits for (it counts
// itself among the detached workers). Returns at once; false when no thread
// could be started.
bool StartSyncSystemClock(bool fromCommand, std::shared_ptr<StopSwitch> stop = {},
                          std::function<void()> checked = {});

}  // namespace vantrel
