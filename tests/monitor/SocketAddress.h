#pragma once
// The socket address of `text` (an IPv4 or IPv6 address as inet_pton reads
// it for `family`) and `port`, in `out`; its length.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

inline socklen_t SocketAddress(int family, const char* text, std::uint16_t port, sockaddr_storage* out)
{
    *out = {};
    if (family == AF_INET6) {
        auto* sa = reinterpret_cast<sockaddr_in6*>(out);
        sa->sin6_family = AF_INET6;
        sa->sin6_port = htons(port);
        inet_pton(AF_INET6, text, &sa->sin6_addr);
        return sizeof *sa;
    }
    auto* sa = reinterpret_cast<sockaddr_in*>(out);
    sa->sin_family = AF_INET;
    sa->sin_port = htons(port);
    inet_pton(AF_INET, text, &sa->sin_addr);
    return sizeof *sa;
}
