#pragma once
// The server settings of the network tools ("WhoIs", "TimeServer") name a host
// and may add a port: "host", "host:port", "[IPv6]:port" or a bare IPv6
// address. Without a port the tool's well-known one is used (WhoIs 43, Time
// Protocol 37).
#include <QString>
#include <QtGlobal>

#include <optional>

namespace vantrel {

// The longest host name DNS can carry (RFC 1035: 255 octets on the wire,
// 253 characters written out).
inline constexpr qsizetype kMaxHostNameLength = 253;

struct ToolServer {
    QString host;
    quint16 port = 0;
};

// Nothing when the text names no host (empty or blank) or carries a port that
// is not a number from 1 to 65535.
std::optional<ToolServer> ParseToolServer(const QString& setting, quint16 defaultPort);

// A server typed by the user on an options page: as ParseToolServer, and the
// host must look like a host name or an address: at most kMaxHostNameLength
// characters of letters, digits, ".", "-", "_" (and ":" for an IPv6
// address).
std::optional<ToolServer> ParseTypedServer(const QString& text, quint16 defaultPort);

}  // namespace vantrel
