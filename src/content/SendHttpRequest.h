#pragma once
// The program's one HTTP helper. Sends an HTTP/1.0 request within a caller's
// session and waits until the response headers have arrived:
//
//   request line    GET or POST, the URL's path and query, "HTTP/1.0"
//   headers         Host; User-Agent: the session's agent; Accept: */*;
//                   Content-Type: application/x-www-form-urlencoded (on every
//                   request, GET included); Content-Length for POST
//   body            formData exactly as given, POST only
//
// formData null (std::nullopt) selects GET, anything else POST (an empty
// QByteArray is a POST with an empty body). The helper does not encode it.
//
// Returns true when the request was sent and the response headers came back,
// whatever the status (a 404 is true); false when the URL is not an http URL
// (nothing is opened then) or when connecting, sending or waiting failed.
// On true, outFile and outConnection receive the open response and connection
// when given; when null, the helper closes them before it returns, without
// reading the body. On false nothing is handed over.
//
// Redirects (http only, at most 5) are followed. Thread-safe: each thread
// brings its own session.
#include "content/HttpFile.h"
#include "content/InternetSession.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace vantrel {

bool SendHttpRequest(const QString& url, const std::optional<QByteArray>& formData,
                     CInternetSession& session, std::unique_ptr<CHttpFile>* outFile = nullptr,
                     std::unique_ptr<CHttpConnection>* outConnection = nullptr);

}  // namespace vantrel
