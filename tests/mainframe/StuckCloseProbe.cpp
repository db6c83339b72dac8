// The real main window closed while a worker is busy; prints "closing <ms
// since epoch>" just before the close. Modes:
//   stuck_close_probe PORT             the statistics thread is stuck in a
//       read from a loopback server that accepts and never answers; closed
//       once the thread is inside that read.
//   stuck_close_probe keepalive        a keep-alive request goes to the
//       content server (VANTREL_CONTENT_URL); closed when a line arrives on
//       standard input (the test sends it once its server holds the request).
//   stuck_close_probe prompt           the statistics thread shows a message
//       box and waits for its answer; closed while the box is open.
#include "app/CMainFrame.h"
#include "app/KeepAlive.h"
#include "monitor/CIpIgnoreList.h"
#include "monitor/CNetProbe.h"
#include "monitor/CStatThread.h"
#include "monitor/HostResolver.h"
#include "platform/GuiPrompt.h"
#include "platform/Prompt.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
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

// Answers at once with empty tables; with `prompt` set, the first query
// first asks the user, as the SNMP back end does when its agent is silent.
class QuietQuery final : public IMibQuery {
public:
    explicit QuietQuery(bool prompt) : m_prompt(prompt) {}
    bool IsKernel() const override { return !m_prompt; }
    std::vector<InterfaceCounters> QueryInterfaces() override
    {
        if (m_prompt && !m_asked.exchange(true))
            MessageBox(QStringLiteral("SNMP Error\n\nStatus: 5\nIndex: 0"));
        return {};
    }
    quint32 QueryLocalAddress() override { return 0; }
    bool VisitTcpRows(const std::function<void(const TcpRow&)>&) override { return true; }

private:
    bool m_prompt;
    std::atomic<bool> m_asked{false};
};

template <typename Query>
class Provider final : public IMibProvider {
public:
    template <typename... A>
    explicit Provider(A... a) : m_query(a...) {}
    IMibQuery& Open() override { return m_query; }

private:
    Query m_query;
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

void AnnounceClose()
{
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    std::printf("closing %lld\n", static_cast<long long>(now));
    std::fflush(stdout);
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: stuck_close_probe PORT | keepalive | prompt\n");
        return 2;
    }
    const QByteArray mode = argv[1];
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    GuiPrompt prompt;
    SetPromptService(&prompt);

    if (mode == "keepalive" || mode == "prompt") {
        const bool asks = mode == "prompt";
        CMainFrame::SetStatThreadFactory([asks](CIpIgnoreList& ignore) {
            return std::make_unique<CStatThread>(std::make_unique<CNetProbe>(
                ignore, std::make_unique<Provider<QuietQuery>>(asks), std::make_shared<NoNames>()));
        });
    } else {
        const int port = std::atoi(argv[1]);
        CMainFrame::SetStatThreadFactory([port](CIpIgnoreList& ignore) {
            return std::make_unique<CStatThread>(std::make_unique<CNetProbe>(
                ignore, std::make_unique<SilentProvider>(port), std::make_shared<NoNames>()));
        });
    }
    auto* frame = new CMainFrame;
    if (!frame->Create())
        return 3;

    QTimer poll;
    QSocketNotifier input(0, QSocketNotifier::Read);
    if (mode == "keepalive") {
        input.setEnabled(false);
        StartKeepAlive();
        input.setEnabled(true);
        QObject::connect(&input, &QSocketNotifier::activated, frame, [frame, &input] {
            input.setEnabled(false);
            AnnounceClose();
            frame->close();
        });
    } else if (mode == "prompt") {
        input.setEnabled(false);
        QObject::connect(&poll, &QTimer::timeout, frame, [frame, &poll] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (qobject_cast<QMessageBox*>(w) && w->isVisible()) {
                    poll.stop();
                    AnnounceClose();
                    frame->close();
                    return;
                }
            }
        });
        poll.start(20);
    } else {
        input.setEnabled(false);
        QObject::connect(&poll, &QTimer::timeout, frame, [frame, &poll] {
            if (!g_inCall)
                return;
            poll.stop();
            AnnounceClose();
            frame->close();
        });
        poll.start(20);
    }
    const int rc = app.exec();
    delete frame;  // ends the process here when a worker is still busy
    SetPromptService(nullptr);
    std::printf("not stuck\n");
    if (mode == "keepalive" || mode == "prompt")
        return rc;  // the workers may also have ended in time
    return rc == 0 ? 4 : rc;
}
