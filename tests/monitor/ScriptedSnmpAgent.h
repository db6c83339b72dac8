/*
 * Encodes BER with the ber helpers, decodes it with ber::Reader, and runs both on one background
 * thread per agent. The constructor binds an ephemeral loopback UDP port and starts Serve, which
 * polls in 20 ms slices. Each datagram goes through Answer, which parses it, counts it, calls the
 * script and builds a GetResponse (tag 0xA2) that echoes the version, community and request-id.
 * The script runs on the serving thread, while m_stop and m_requests are the atomics shared with
 * the test thread. Callers should check ok() before using Peer().
 */
#pragma once
// An SNMP v2c agent on 127.0.0.1 whose answers a test scripts: it decodes
// each GET or GETNEXT, asks the script for the response, and sends it back
// BER-encoded (RFC 3416 PDUs, X.690 basic encoding). It plays agents that
// snmpd cannot be made to play: ones that lie about ifNumber, fail every
// request, or fall silent. It serves at most kMaxRequests requests and
// stops at the latest after kMaxLifetime, so a runaway client cannot keep
// a test busy.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace vantrel::test {

using SnmpOid = std::vector<std::uint32_t>;

namespace ber {

// Short form below 128; otherwise 0x80 ORed with the count of big-endian length bytes, so 300
// (0x012C) becomes 82 01 2C.
inline QByteArray Length(std::size_t n)
{
    QByteArray out;
    if (n < 0x80) {
        out.append(char(n));
        return out;
    }
    QByteArray digits;
    for (; n; n >>= 8)
        digits.prepend(char(n & 0xFF));
    out.append(char(0x80 | digits.size()));
    return out + digits;
}

inline QByteArray Tlv(std::uint8_t tag, const QByteArray& content)
{
    return QByteArray(1, char(tag)) + Length(std::size_t(content.size())) + content;
}

// Two's complement, shortest form; `tag` 0x02 INTEGER, 0x41 Counter32 ...
inline QByteArray Integer(std::int64_t v, std::uint8_t tag = 0x02)
{
    QByteArray content;
    for (int i = 7; i >= 0; --i)
        content.append(char((v >> (8 * i)) & 0xFF));
    // Drops redundant sign bytes: 128 keeps 00 80 because 80 alone would read as negative, and -1
    // shrinks to the single byte FF.
    while (content.size() > 1 && ((content[0] == 0 && !(content[1] & 0x80)) ||
                                  (content[0] == char(0xFF) && (content[1] & 0x80))))
        content.remove(0, 1);
    return Tlv(tag, content);
}

inline QByteArray Oid(const SnmpOid& oid)
{
    QByteArray content;
    // The first two arcs share one byte, so 1.3 becomes 43 (0x2B); at() throws if the OID has
    // fewer than two arcs.
    content.append(char(oid.at(0) * 40 + oid.at(1)));
    for (std::size_t i = 2; i < oid.size(); ++i) {
        QByteArray arc;
        std::uint32_t v = oid[i];
        // Base-128, most significant group first, with the high bit set on every byte except the
        // last: 200 becomes 81 48.
        arc.prepend(char(v & 0x7F));
        for (v >>= 7; v; v >>= 7)
            arc.prepend(char(0x80 | (v & 0x7F)));
        content += arc;
    }
    return Tlv(0x06, content);
}

inline QByteArray Null() { return Tlv(0x05, {}); }
inline QByteArray OctetString(const QByteArray& s) { return Tlv(0x04, s); }

// A cursor over one level of TLVs; every read checks the bounds.
struct Reader {
    const std::uint8_t* p;
    const std::uint8_t* end;

    // Reads one TLV at p, accepting long-form lengths of one to four bytes, and hands back a
    // Reader over its content while moving p past it.
    bool Next(std::uint8_t& tag, Reader& content)
    {
        if (end - p < 2)
            return false;
        tag = *p++;
        std::size_t n = *p++;
        if (n & 0x80) {
            const int bytes = int(n & 0x7F);
            if (bytes == 0 || bytes > 4 || end - p < bytes)
                return false;
            n = 0;
            for (int i = 0; i < bytes; ++i)
                n = n << 8 | *p++;
        }
        if (std::size_t(end - p) < n)
            return false;
        content = Reader{p, p + n};
        p += n;
        return true;
    }
    std::int64_t AsInteger() const
    {
        // Starts at -1 when the first byte's top bit is set, so the bytes FF 7F give -129.
        std::int64_t v = (p < end && (*p & 0x80)) ? -1 : 0;
        for (const std::uint8_t* q = p; q < end; ++q)
            v = (v << 8) | *q;
        return v;
    }
    SnmpOid AsOid() const
    {
        SnmpOid oid;
        if (p == end)
            return oid;
        // Reverses the packed first byte, e.g. 43 gives 1 and 3; trailing bytes that still carry
        // the continuation bit are never pushed.
        oid.push_back(*p / 40);
        oid.push_back(*p % 40);
        std::uint32_t v = 0;
        for (const std::uint8_t* q = p + 1; q < end; ++q) {
            v = v << 7 | (*q & 0x7F);
            if (!(*q & 0x80)) {
                oid.push_back(v);
                v = 0;
            }
        }
        return oid;
    }
};

}  // namespace ber

struct SnmpRequest {
    int pduType = 0;  // 0xA0 GET, 0xA1 GETNEXT
    std::vector<SnmpOid> names;
};

struct SnmpBinding {
    SnmpOid name;
    QByteArray value;  // an encoded value: ber::Integer(7), ber::Null() ...
};

struct SnmpResponse {
    int errorStatus = 0;
    int errorIndex = 0;
    std::vector<SnmpBinding> bindings;  // empty with an error: the request's names with NULL
};

// Returns the response, or nothing to stay silent.
using SnmpScript = std::function<std::optional<SnmpResponse>(const SnmpRequest&)>;

class ScriptedSnmpAgent {
public:
    static constexpr int kMaxRequests = 50000;
    static constexpr std::chrono::seconds kMaxLifetime{60};

    explicit ScriptedSnmpAgent(SnmpScript script) : m_script(std::move(script))
    {
        // Port 0 lets the kernel choose a free port, which getsockname reads back into sa.
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
            return;
        m_port = ntohs(sa.sin_port);
        // Any failure above returns early with m_port still 0, so ok() is false and no thread
        // runs.
        m_thread = std::thread([this] { Serve(); });
    }
    ~ScriptedSnmpAgent()
    {
        // Serve sees the flag within one 20 ms poll; the socket is closed only after the join
        // because Serve still reads it.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    ScriptedSnmpAgent(const ScriptedSnmpAgent&) = delete;
    ScriptedSnmpAgent& operator=(const ScriptedSnmpAgent&) = delete;

    bool ok() const { return m_port != 0; }
    QString Peer() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    int Requests() const { return m_requests; }

private:
    void Serve()
    {
        const auto deadline = std::chrono::steady_clock::now() + kMaxLifetime;
        std::uint8_t buffer[65536];
        // Once any limit is hit the loop ends but the socket stays bound, so later clients get no
        // answer at all.
        while (!m_stop && m_requests < kMaxRequests && std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{m_fd, POLLIN, 0};
            // A timeout or poll error only rechecks the loop conditions.
            if (poll(&pfd, 1, 20) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t n =
                recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n <= 0)
                continue;
            const QByteArray reply = Answer(buffer, std::size_t(n));
            // An empty reply means either unparseable input or a script that chose silence; either
            // way nothing is sent.
            if (!reply.isEmpty())
                sendto(m_fd, reply.constData(), std::size_t(reply.size()), 0, reinterpret_cast<sockaddr*>(&from),
                       fromLen);
        }
    }

    // Message ::= SEQUENCE { version, community, PDU { request-id, error-status,
    // error-index, SEQUENCE OF SEQUENCE { name, value } } }
    QByteArray Answer(const std::uint8_t* data, std::size_t size)
    {
        // Only the message, version, community and binding-list tags are checked; the PDU tag goes
        // to the script as pduType, whatever its value.
        ber::Reader top{data, data + size}, message, field, pdu, list;
        std::uint8_t tag;
        if (!top.Next(tag, message) || tag != 0x30)
            return {};
        if (!message.Next(tag, field) || tag != 0x02)
            return {};
        const std::int64_t version = field.AsInteger();
        ber::Reader community;
        if (!message.Next(tag, community) || tag != 0x04)
            return {};
        std::uint8_t pduType;
        if (!message.Next(pduType, pdu))
            return {};
        ber::Reader requestId, status, index;
        if (!pdu.Next(tag, requestId) || !pdu.Next(tag, status) || !pdu.Next(tag, index) ||
            !pdu.Next(tag, list) || tag != 0x30)
            return {};
        SnmpRequest request;
        request.pduType = pduType;
        ber::Reader binding;
        // Each binding's value is ignored and only its name is kept; the walk stops at the end of
        // the list or at the first malformed TLV.
        while (list.Next(tag, binding)) {
            ber::Reader name;
            if (!binding.Next(tag, name) || tag != 0x06)
                return {};
            request.names.push_back(name.AsOid());
        }
        // Only parsed requests are counted, before the script runs, so requests it answers with
        // silence are counted too.
        ++m_requests;
        const std::optional<SnmpResponse> response = m_script(request);
        if (!response)
            return {};
        std::vector<SnmpBinding> bindings = response->bindings;
        // With no bindings from the script, each requested name is echoed with NULL, as an error
        // response needs.
        if (bindings.empty())
            for (const SnmpOid& name : request.names)
                bindings.push_back({name, ber::Null()});
        QByteArray encoded;
        for (const SnmpBinding& b : bindings)
            encoded += ber::Tlv(0x30, ber::Oid(b.name) + b.value);
        const QByteArray body = ber::Integer(requestId.AsInteger()) + ber::Integer(response->errorStatus) +
                                ber::Integer(response->errorIndex) + ber::Tlv(0x30, encoded);
        // The community is copied as raw bytes from the request rather than re-read as text.
        const QByteArray communityBytes(reinterpret_cast<const char*>(community.p),
                                        qsizetype(community.end - community.p));
        return ber::Tlv(0x30, ber::Integer(version) + ber::OctetString(communityBytes) + ber::Tlv(0xA2, body));
    }

    SnmpScript m_script;
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

}  // namespace vantrel::test
