#pragma once
// The address a trace goes to and the routers that answer it: IPv4 or IPv6.
// IPv4 values convert from the monitor's 32-bit form (network byte order read
// as one little-endian value, see monitor/IpAddress.h), so callers that know
// only IPv4 keep passing those. The type itself needs nothing beyond the
// standard library, so the reply matching stays free of Qt (its fuzzer
// builds without it).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

class QString;

namespace vantrel {

struct TraceAddress {
    bool v6 = false;
    // As the bytes travel: IPv4 in the first 4.
    std::array<std::uint8_t, 16> bytes{};

    TraceAddress() = default;
    // NOLINTNEXTLINE(google-explicit-constructor): an IPv4 value is an address
    TraceAddress(std::uint32_t v4)
    {
        std::memcpy(bytes.data(), &v4, 4);  // the value holds the bytes in network order
    }
    static TraceAddress V6(const std::uint8_t (&b)[16])
    {
        TraceAddress a;
        a.v6 = true;
        std::copy(std::begin(b), std::end(b), a.bytes.begin());
        return a;
    }
    static TraceAddress V6(const std::array<std::uint8_t, 16>& b)
    {
        TraceAddress a;
        a.v6 = true;
        a.bytes = b;
        return a;
    }

    // The monitor's 32-bit form of an IPv4 address; 0 for IPv6.
    std::uint32_t V4() const
    {
        std::uint32_t v = 0;
        if (!v6)
            std::memcpy(&v, bytes.data(), 4);
        return v;
    }
    // 0.0.0.0 or ::, i.e. no one.
    bool IsUnspecified() const
    {
        return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
    }
    // The unspecified address of this one's family.
    TraceAddress None() const
    {
        TraceAddress a;
        a.v6 = v6;
        return a;
    }

    friend bool operator==(const TraceAddress&, const TraceAddress&) = default;
};

// "a.b.c.d", or the IPv6 text form of RFC 5952 (lower case, longest run of
// zero groups as "::").
QString FormatTraceAddress(const TraceAddress& address);

// A dotted quad or an IPv6 address (IPv4-mapped ::ffff:a.b.c.d gives the
// IPv4 address); nothing for anything else, names included.
std::optional<TraceAddress> ParseTraceAddress(const QString& text);

}  // namespace vantrel
