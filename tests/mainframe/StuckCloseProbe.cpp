// The real main window whose statistics thread is stuck in a network call: its
// back end reads from a server on loopback that accepts and never answers. The
// window is closed once the thread is inside that read; the process must end
// about 550 ms later with status 0. Prints "closing <ms since epoch>" first.
#include "app/CMainFrame.h"
#include "monitor/CIpIgnoreList.h"
#include "monitor/CNetProbe.h"
#include "monitor/CStatThread.h"
#include "monitor/HostResolver.h"

#include <QApplication>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace vantrel;

namespace {

std::atomic<bool> g_inCall{false};

// Connects to the silent server and waits for an answer that never comes.
class SilentServerQuery final : public IMibQuery {
public:
    explicit SilentServerQuery(int port) : m_port(port) {}
    bool IsKernel() const override { return true; }
    std::vector<InterfaceCounters> QueryInterfaces() override
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(m_port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            g_inCall = true;
            char byte;
            // Bounded: the server closes after 30 s at the latest.
            [[maybe_unused]] const auto n = ::recv(fd, &byte, 1, 0);
        }
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    quint32 QueryLocalAddress() override { return 0; }
    bool VisitTcpRows(const std::function<void(const TcpRow&)>&) override { return true; }

private:
    int m_port;
};

class SilentProvider final : public IMibProvider {
public:
    explicit SilentProvider(int port) : m_query(port) {}
    IMibQuery& Open() override { return m_query; }

private:
    SilentServerQuery m_query;
};

class NoNames final : public IHostResolver {
public:
    std::optional<QString> HostName() override { return std::nullopt; }
    std::optional<quint32> Resolve(const QString&) override { return std::nullopt; }
    std::optional<QString> ReverseLookup(quint32) override { return std::nullopt; }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: stuck_close_probe PORT\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    CMainFrame::SetStatThreadFactory([port](CIpIgnoreList& ignore) {
        return std::make_unique<CStatThread>(std::make_unique<CNetProbe>(
            ignore, std::make_unique<SilentProvider>(port), std::make_shared<NoNames>()));
    });
    auto* frame = new CMainFrame;
    if (!frame->Create())
        return 3;

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, frame, [frame, &poll] {
        if (!g_inCall)
            return;
        poll.stop();
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        std::printf("closing %lld\n", static_cast<long long>(now));
        std::fflush(stdout);
        frame->close();
    });
    poll.start(20);
    const int rc = app.exec();
    delete frame;  // ends the process here when the worker is still stuck
    std::printf("not stuck\n");
    return rc == 0 ? 4 : rc;
}
