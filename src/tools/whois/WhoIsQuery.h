#pragma once
// One WhoIs query over TCP, and the worker that runs a lookup for the dialog.
#include "tools/shared/TcpClient.h"
#include "tools/whois/WhoIsReply.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

// Sends `text` and CR LF to the server named by `serverSetting` ("host" or
// "host:port"; port 43 by default) and reads until the server closes the
// connection, kMaxWhoIsAnswer bytes have come, the receive fails, the switch is
// thrown or `deadline` (from the start of the connect) passes: what came until
// then is the answer, and how it ended says which. Each connection attempt is
// also bounded by `connectTimeout`. A socket that cannot be created is
// reported with the prompt service ("Could not create socket!"). `stop` may
// be null.
WhoIsReceived QueryWhoIsServer(const QByteArray& text, const QString& serverSetting, StopSwitch* stop,
                               std::chrono::milliseconds deadline = kWhoIsQueryDeadline,
                               std::chrono::milliseconds connectTimeout = kWhoIsConnectTimeout);

// The lookup of `query` against the server setting read now ("Settings",
// "WhoIs") unless `serverSetting` is given; `deadline` is each query's.
WhoIsResult LookUpWhoIs(const QString& query, StopSwitch* stop,
                        const std::optional<QString>& serverSetting = std::nullopt,
                        std::chrono::milliseconds deadline = kWhoIsQueryDeadline);

// The dialog's worker: one lookup on a thread of its own, whose result goes to
// `deliver` (called on the worker's thread; the receiver carries it across).
// Nobody waits for it; it counts itself among the detached workers while it
// runs. False when no thread could be started.
class CWhoIsThread {
public:
    using Deliver = std::function<void(const WhoIsResult&)>;
    static bool Start(const QString& query, std::shared_ptr<StopSwitch> stop, Deliver deliver);
};

}  // namespace vantrel
