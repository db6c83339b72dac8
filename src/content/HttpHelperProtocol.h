#pragma once
// What the monitor and its HTTP helper program (vantrel-http) say to each
// other over one stream socket: the request goes down once, then the helper
// answers with records. Pure functions over bytes, so that a test can feed
// them truncated, oversized and malformed input. Not for use outside
// src/content.
//
// Request: fields in this order, each a 32-bit little-endian length and its
// bytes (length 0xFFFFFFFF: no body, i.e. GET):
//   "vantrel-http 1", url, body, agent, access ("0" preconfigured, "1" direct,
//   "2" named), proxy name, connect, idle and overall time-outs in ms (decimal),
//   and "1" or "0": whether the helper logs its failures (the caller's
//   logging rules for vantrel.content.http, which the helper cannot see).
//   e.g. 0e 00 00 00 "vantrel-http 1" 17 00 00 00 "http://127.0.0.1:8080/a" ff ff ff ff ...
//
// Records: a type byte, a 32-bit little-endian payload length, the payload:
//   'R' refused or failed before the headers (payload: the reason)
//   'H' the headers: "status content-length port host", e.g. "200 -1 80 example.org"
//   'D' body bytes, at most kMaxRecordBytes
//   'E' the body ended; 'F' the body failed (payload: the reason)
#include "content/InternetSession.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

namespace vantrel::detail::helper {

inline constexpr qsizetype kMaxRequestBytes = 16 << 20;  // bytes: far above any form body sent
inline constexpr std::uint32_t kMaxRecordBytes = 64 * 1024;

struct Request {
    QByteArray url;
    std::optional<QByteArray> body;
    QByteArray agent;
    ProxyAccess access = ProxyAccess::Preconfigured;
    QByteArray proxyName;
    std::int64_t connectMs = 0;
    std::int64_t idleMs = 0;
    std::int64_t deadlineMs = 0;  // 0: none
    bool logFailures = true;
};

// Empty when the request would be larger than kMaxRequestBytes.
QByteArray EncodeRequest(const Request& request);
// The request, or nothing with the reason in *error.
std::optional<Request> DecodeRequest(QByteArrayView bytes, QString* error);

enum class RecordType : char {
    Refused = 'R',
    Headers = 'H',
    Data = 'D',
    End = 'E',
    Failed = 'F',
};

struct Headers {
    int status = 0;
    std::int64_t contentLength = -1;
    int port = 0;
    QByteArray host;
};

// A payload above kMaxRecordBytes is cut to that size.
QByteArray EncodeRecord(RecordType type, QByteArrayView payload);
QByteArray EncodeHeaders(const Headers& headers);
std::optional<Headers> DecodeHeaders(QByteArrayView payload);

// Splits the helper's byte stream into records.
class RecordReader {
public:
    enum class Next { Record, NeedMore, Malformed };
    void Append(const char* data, qsizetype n);
    // Malformed: an unknown type or a payload above kMaxRecordBytes; the
    // stream cannot be trusted after that.
    Next Take(RecordType& type, QByteArray& payload);
    bool Empty() const { return m_head == m_pending.size(); }

private:
    QByteArray m_pending;
    qsizetype m_head = 0;  // the first byte not yet taken

};

}  // namespace vantrel::detail::helper
