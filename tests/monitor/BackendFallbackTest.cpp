// The back end is chosen per measurement: the kernel's tables when its netlink
// sockets can be opened, else the SNMP agent, without being told to. A seccomp
// filter on one thread makes socket(AF_NETLINK, ...) fail there, as it fails
// in a sandbox that forbids netlink; the agent is a UDP socket of the test's.
#include "QtAppEnvironment.h"
#include "monitor/MibProvider.h"
#include "platform/Prompt.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <thread>

using namespace vantrel;

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kAuditArch = 0;
#endif

// Makes socket(AF_NETLINK, ...) fail with EACCES on the calling thread (and
// threads it starts later); everything else is allowed. False when the
// kernel refuses the filter.
bool RefuseNetlinkOnThisThread()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Without TSYNC the filter binds this thread only, not the test program.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

struct RecordingPrompt : IPromptService {
    QStringList texts;
    PromptResult Show(const QString& text, const QString&, PromptButtons, PromptIcon) override
    {
        texts << text;
        return PromptResult::Ok;
    }
};

// A UDP "agent" on loopback that takes requests and never answers.
class SilentAgent {
public:
    SilentAgent()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~SilentAgent() { ::close(m_fd); }
    int Port() const { return m_port; }
    // Datagrams that arrived so far.
    int Received()
    {
        char buffer[2048];
        while (::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0)
            ++m_received;
        return m_received;
    }

private:
    int m_fd = -1;
    int m_port = 0;
    int m_received = 0;
};

TEST(BackendChoice, KernelWhenNetlinkOpensElseTheSnmpAgent)
{
    if (kAuditArch == 0)
        GTEST_SKIP() << "no seccomp architecture code for this processor";
    qunsetenv("VANTREL_MIB_BACKEND");
    SilentAgent agent;
    ASSERT_GT(agent.Port(), 0);
    qputenv("VANTREL_SNMP_AGENT", QByteArray("127.0.0.1:") + QByteArray::number(agent.Port()));
    RecordingPrompt prompt;
    SetPromptService(&prompt);

    SystemMibProvider provider;
    EXPECT_TRUE(provider.Open().IsKernel()) << "netlink opens here: the kernel's tables";
    EXPECT_FALSE(provider.Open().QueryInterfaces().empty());
    EXPECT_EQ(agent.Received(), 0);

    bool filtered = false, kernel = true;
    std::thread sandboxed([&] {
        filtered = RefuseNetlinkOnThisThread();
        if (!filtered)
            return;
        SystemMibProvider inSandbox;
        IMibQuery& query = inSandbox.Open();
        kernel = query.IsKernel();
        query.QueryInterfaces();  // the agent never answers: the error box
    });
    sandboxed.join();
    if (!filtered)
        GTEST_SKIP() << "the kernel refused the seccomp filter";
    EXPECT_FALSE(kernel) << "netlink refused, yet the kernel back end was chosen";
    EXPECT_GE(agent.Received(), 1) << "no request reached the SNMP agent";
    EXPECT_EQ(prompt.texts, QStringList{QStringLiteral("SNMP Error\n\nStatus: 5\nIndex: 0")});

    // The choice is made again for each measurement: this thread still has
    // the kernel.
    EXPECT_TRUE(provider.Open().IsKernel());
    SetPromptService(nullptr);
    qunsetenv("VANTREL_SNMP_AGENT");
}

}  // namespace
