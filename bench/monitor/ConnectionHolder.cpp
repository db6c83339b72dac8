// Holds the server ends of the benchmark's loopback connections, so that each
// process stays below its open-file limit. Prints the port it listens on,
// accepts until standard input closes, then exits.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

int main()
{
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);

    const int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (l < 0 || bind(l, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(l, 4096) != 0 ||
        getsockname(l, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        std::perror("connection holder: listen");
        return 1;
    }
    std::printf("%d\n", ntohs(sa.sin_port));
    std::fflush(stdout);
    std::vector<int> held;
    pollfd fds[2] = {{l, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return 0;  // the benchmark is done (or gone)
        if (fds[0].revents & POLLIN) {
            const int c = accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0)
                held.push_back(c);
        }
    }
}
