// Holds the server ends of the benchmark's loopback connections, so that each
// process stays below its open-file limit. Listens on an IPv4 and an IPv6
// address (arguments; default 127.0.0.1 and ::1), prints the two ports
// ("v4 v6"), accepts until standard input closes, then exits.
#include "SocketAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

// A listener on `address` of `family`, with its port; -1 on failure.
int ListenOn(int family, const char* address, int* port)
{
    const int l = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage ss{};
    socklen_t len = SocketAddress(family, address, 0, &ss);
    if (l < 0 || bind(l, reinterpret_cast<sockaddr*>(&ss), len) != 0 || listen(l, 4096) != 0 ||
        getsockname(l, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
        std::perror("connection holder: listen");
        return -1;
    }
    *port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return l;
}

}  // namespace

int main(int argc, char** argv)
{
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);

    int port4 = 0, port6 = 0;
    const int l4 = ListenOn(AF_INET, argc > 2 ? argv[1] : "127.0.0.1", &port4);
    const int l6 = ListenOn(AF_INET6, argc > 2 ? argv[2] : "::1", &port6);
    if (l4 < 0 || l6 < 0)
        return 1;
    std::printf("%d %d\n", port4, port6);
    std::fflush(stdout);
    std::vector<int> held;
    pollfd fds[3] = {{l4, POLLIN, 0}, {l6, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 3, -1) < 0)
            continue;
        if (fds[2].revents)
            return 0;  // the benchmark is done (or gone)
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents & POLLIN) {
                const int c = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0)
                    held.push_back(c);
            }
        }
    }
}
