#pragma once
// The maker's server, in one place. Every content URL is this base plus its
// path. VANTREL_CONTENT_URL ("http://host[:port]", no trailing slash) moves it,
// which is how tests point the program at a server on loopback.
#include <QString>

namespace vantrel {

inline constexpr const char* kDefaultContentServer = "http://www.orvellsoftware.com";

// The base URL, read from the environment at each call.
QString ContentServerBase();

// ContentServerBase() + path; path starts with '/'.
QString ContentUrl(const QString& path);

// The customer number sent as customer_id to the content server. Where another
// value would come from is not settled, so it is 0.
int CustomerNumber();

}  // namespace vantrel
