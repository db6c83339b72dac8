#pragma once
// The server settings of the network tools ("WhoIs", "TimeServer") name a host
// and may add a port: "host", "host:port", "[IPv6]:port" or a bare IPv6
// address. Without a port the tool's well-known one is used (WhoIs 43, Time
// Protocol 37).
#include <QString>
#include <QtGlobal>

#include <optional>

namespace vantrel {

struct ToolServer {
    QString host;
    quint16 port = 0;
};

// Nothing when the text names no host (empty or blank) or carries a port that
// is not a number from 1 to 65535.
std::optional<ToolServer> ParseToolServer(const QString& setting, quint16 defaultPort);

}  // namespace vantrel
