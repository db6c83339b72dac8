/*
 * Encodes and decodes the byte formats the monitor and vantrel-http exchange over their socket.
 * EncodeRequest writes length-prefixed fields that DecodeRequest checks field by field, rejecting
 * anything cut short, oversized, extra or out of range. Records are a type byte, a 4-byte
 * little-endian length and a payload; EncodeRecord builds them and RecordReader takes them back
 * out of a stream that arrives in arbitrary pieces. The 'H' record carries the headers as four
 * decimal or text parts joined by spaces.
 */
#include "content/HttpHelperProtocol.h"

#include <QList>

namespace vantrel::detail::helper {

namespace {

constexpr char kMagic[] = "vantrel-http 1";
// The length that marks an absent field; only the body may be absent.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// The magic string, url, body, agent, access, proxy name, three time-outs and the logging flag.
constexpr int kFieldCount = 10;

void PutLength(QByteArray& out, std::uint32_t n)
{
    // Little-endian: 300 becomes 2c 01 00 00.
    for (int i = 0; i < 4; ++i)
        out.append(char((n >> (8 * i)) & 0xFF));
}

std::uint32_t GetLength(const char* p)
{
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
        n |= std::uint32_t(static_cast<unsigned char>(p[i])) << (8 * i);
    return n;
}

void PutField(QByteArray& out, QByteArrayView field)
{
    PutLength(out, std::uint32_t(field.size()));
    out.append(field);
}

std::optional<std::int64_t> Number(QByteArrayView text)
{
    // At most 18 characters keeps the value below 10^18, inside int64, so the loop cannot
    // overflow; "-" alone, a '+' sign and anything but digits are refused.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    std::int64_t value = 0;
    qsizetype i = 0;
    const bool negative = text[0] == '-';
    if (negative)
        ++i;
    if (i == text.size())
        return std::nullopt;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

}  // namespace

QByteArray EncodeRequest(const Request& request)
{
    // An upper bound used for reserve and for the limit: 4 bytes of length per field, the magic
    // string with its NUL, the text fields, up to 20 characters for each decimal time-out, and 1
    // each for access and the logging flag.
    const qsizetype size = 4 * kFieldCount + qsizetype(sizeof kMagic) + request.url.size() +
                           (request.body ? request.body->size() : 0) + request.agent.size() +
                           request.proxyName.size() + 3 * 20 + 1 + 1;
    if (size > kMaxRequestBytes)
        return {};
    QByteArray out;
    out.reserve(size);
    PutField(out, kMagic);
    PutField(out, request.url);
    if (request.body)
        PutField(out, *request.body);
    else
        PutLength(out, kNone);
    PutField(out, request.agent);
    PutField(out, QByteArray::number(int(request.access)));
    PutField(out, request.proxyName);
    PutField(out, QByteArray::number(qint64(request.connectMs)));
    PutField(out, QByteArray::number(qint64(request.idleMs)));
    PutField(out, QByteArray::number(qint64(request.deadlineMs)));
    PutField(out, request.logFailures ? "1" : "0");
    return out;
}

std::optional<Request> DecodeRequest(QByteArrayView bytes, QString* error)
{
    auto fail = [error](const char* why) -> std::optional<Request> {
        if (error)
            *error = QString::fromLatin1(why);
        return std::nullopt;
    };
    if (bytes.size() > kMaxRequestBytes)
        return fail("request larger than the limit");
    QList<std::optional<QByteArray>> fields;
    qsizetype at = 0;
    while (at < bytes.size()) {
        // Checked before reading another length, so even an absent-body marker after the tenth
        // field is refused.
        if (fields.size() == kFieldCount)
            return fail("bytes after the last field");
        if (bytes.size() - at < 4)
            return fail("request cut short inside a length");
        const std::uint32_t n = GetLength(bytes.data() + at);
        at += 4;
        if (n == kNone) {
            fields.append(std::nullopt);
            continue;
        }
        // Compared as unsigned, so a length such as 0xFFFFFFF0 cannot wrap into a small positive
        // size.
        if (n > std::uint32_t(bytes.size() - at))
            return fail("request cut short inside a field");
        fields.append(bytes.sliced(at, n).toByteArray());
        at += n;
    }
    if (fields.size() != kFieldCount)
        return fail("request cut short: fields missing");
    // Index 2 is the body; every other field must carry bytes, even if empty.
    for (int i = 0; i < kFieldCount; ++i)
        if (i != 2 && !fields[i])
            return fail("a field other than the body is absent");
    if (*fields[0] != kMagic)
        return fail("not a request of this version");
    Request r;
    r.url = *fields[1];
    r.body = fields[2];
    r.agent = *fields[3];
    const auto access = Number(*fields[4]);
    // The access number must lie between 0 and ProxyAccess::Named; anything else, including
    // non-digits, is refused.
    if (!access || *access < 0 || *access > int(ProxyAccess::Named))
        return fail("unknown proxy access");
    r.access = ProxyAccess(*access);
    r.proxyName = *fields[5];
    const auto connect = Number(*fields[6]), idle = Number(*fields[7]), deadline = Number(*fields[8]);
    if (!connect || !idle || !deadline || *connect < 0 || *idle < 0 || *deadline < 0)
        return fail("a time-out is not a count of milliseconds");
    r.connectMs = *connect;
    r.idleMs = *idle;
    r.deadlineMs = *deadline;
    if (*fields[9] != "1" && *fields[9] != "0")
        return fail("the logging choice is neither 1 nor 0");
    r.logFailures = *fields[9] == "1";
    return r;
}

QByteArray EncodeRecord(RecordType type, QByteArrayView payload)
{
    // Payloads above kMaxRecordBytes are cut rather than refused, so every record a reader sees
    // stays within its limit.
    if (payload.size() > qsizetype(kMaxRecordBytes))
        payload = payload.first(kMaxRecordBytes);
    QByteArray out;
    out.reserve(5 + payload.size());
    out.append(char(type));
    PutLength(out, std::uint32_t(payload.size()));
    out.append(payload);
    return out;
}

QByteArray EncodeHeaders(const Headers& h)
{
    return QByteArray::number(h.status) + ' ' + QByteArray::number(qint64(h.contentLength)) + ' ' +
           QByteArray::number(h.port) + ' ' + h.host;
}

std::optional<Headers> DecodeHeaders(QByteArrayView payload)
{
    const QList<QByteArray> parts = payload.toByteArray().split(' ');
    // Splitting on spaces yields exactly four parts only when the host has no space of its own; an
    // empty host is refused.
    if (parts.size() != 4 || parts[3].isEmpty())
        return std::nullopt;
    const auto status = Number(parts[0]), length = Number(parts[1]), port = Number(parts[2]);
    // Status must lie in 0–999, content length must be -1 (none) or more, and the port in 0–65535.
    if (!status || *status < 0 || *status > 999 || !length || *length < -1 || !port || *port < 0 ||
        *port > 65535)
        return std::nullopt;
    return Headers{int(*status), *length, int(*port), parts[3]};
}

void RecordReader::Append(const char* data, qsizetype n)
{
    // Taken bytes are dropped in one move once they are the larger part,
    // not after every record.
    if (m_head > 0 && m_head >= m_pending.size() - m_head) {
        m_pending.remove(0, m_head);
        m_head = 0;
    }
    m_pending.append(data, n);
}

RecordReader::Next RecordReader::Take(RecordType& type, QByteArray& payload)
{
    const qsizetype left = m_pending.size() - m_head;
    if (left == 0)
        return Next::NeedMore;
    const char* p = m_pending.constData() + m_head;
    // The type byte is checked before the length, so a bad stream is reported from its first byte
    // instead of waiting for four more.
    switch (RecordType(p[0])) {
    case RecordType::Refused:
    case RecordType::Headers:
    case RecordType::Data:
    case RecordType::End:
    case RecordType::Failed:
        break;
    default:
        return Next::Malformed;
    }
    if (left < 5)
        return Next::NeedMore;
    const std::uint32_t n = GetLength(p + 1);
    // An oversized length is Malformed even before its payload arrives, so a bad length cannot
    // make the reader wait for, or buffer, up to 4 GiB.
    if (n > kMaxRecordBytes)
        return Next::Malformed;
    if (left < 5 + qsizetype(n))
        return Next::NeedMore;
    type = RecordType(p[0]);
    payload = QByteArray(p + 5, n);
    // A record is taken only when it is complete; otherwise m_head stays put and the same bytes
    // are parsed again after the next Append.
    m_head += 5 + n;
    if (m_head == m_pending.size()) {
        m_pending.resize(0);  // keeps the allocation for the next records
        m_head = 0;
    }
    return Next::Record;
}

}  // namespace vantrel::detail::helper
