/*
 * Parses a server setting or typed text into host and port, accepting "host", "host:port", a bare
 * IPv6 address, and "[address]" with an optional ":port". ParseTypedServer adds limits on the
 * host's length and characters for what the user types.
 */
#include "tools/shared/ToolServer.h"

namespace vantrel {
namespace {

std::optional<quint16> ParsePort(QStringView text)
{
    // At most five digits keeps the value within an int; the range check then rejects 0 and values
    // such as 65536 or 99999.
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    int value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<quint16>(value);
}

}  // namespace

std::optional<ToolServer> ParseToolServer(const QString& setting, quint16 defaultPort)
{
    const QString text = setting.trimmed();
    if (text.isEmpty())
        return std::nullopt;

    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        // Rejects a missing ']' (-1) and an empty "[]" (1); "[::1]:8080" gives host "::1" and port
        // 8080.
        if (close < 2)
            return std::nullopt;
        ToolServer server{text.mid(1, close - 1), defaultPort};
        const QStringView rest = QStringView(text).mid(close + 1);
        if (rest.isEmpty())
            return server;
        if (!rest.startsWith(u':'))
            return std::nullopt;
        const std::optional<quint16> port = ParsePort(rest.mid(1));
        if (!port)
            return std::nullopt;
        server.port = *port;
        return server;
    }

    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return ToolServer{text, defaultPort};
    // Two colons or more without brackets: an IPv6 address with no port.
    if (text.indexOf(u':', colon + 1) >= 0)
        return ToolServer{text, defaultPort};
    // ":43" has no host; "host:" reaches ParsePort with empty text and fails there.
    if (colon == 0)
        return std::nullopt;
    const std::optional<quint16> port = ParsePort(QStringView(text).mid(colon + 1));
    if (!port)
        return std::nullopt;
    return ToolServer{text.left(colon), *port};
}

std::optional<ToolServer> ParseTypedServer(const QString& text, quint16 defaultPort)
{
    std::optional<ToolServer> server = ParseToolServer(text, defaultPort);
    if (!server || server->host.size() > kMaxHostNameLength)
        return std::nullopt;
    for (const QChar c : server->host) {
        // ':' is allowed for IPv6 hosts; isLetterOrNumber also lets non-ASCII letters through.
        if (!c.isLetterOrNumber() && c != u'.' && c != u'-' && c != u'_' && c != u':')
            return std::nullopt;
    }
    return server;
}

}  // namespace vantrel
