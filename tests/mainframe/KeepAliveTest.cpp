// The keep-alive request: skipped while the machine has no default route, else
// one GET of the keep-alive page with the application title as agent.
#include "app/KeepAlive.h"

#include "http/LoopbackServer.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <sched.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace std::chrono_literals;

namespace {

TEST(KeepAlive, OneGetWhileOnlineNothingWhileOffline)
{
    // tests/TestMain.cpp cleared the proxy environment, which would send the
    // request elsewhere.
    bool made = false;
    // A network namespace of this thread's own (the server's thread, started
    // from here, shares it): only loopback, with or without a default route.
    std::thread inNamespace([&] {
        if (::unshare(CLONE_NEWNET) != 0)
            return;
        made = true;
        ASSERT_EQ(std::system("ip link set lo up"), 0);
        LoopbackServer server([](const std::string&) {
            return LoopbackServer::Reply{HttpReply("200 OK", "home page")};
        });
        qputenv("VANTREL_CONTENT_URL", QByteArray::fromStdString(server.Url("")));
        const QString url = vantrel::KeepAliveUrl();
        qunsetenv("VANTREL_CONTENT_URL");

        EXPECT_FALSE(vantrel::KeepAliveProc(url)) << "offline: no request";

        ASSERT_EQ(std::system("ip route add default dev lo"), 0);
        EXPECT_TRUE(vantrel::KeepAliveProc(url));
        ASSERT_TRUE(server.WaitHandled(1));
        // The server takes connections in turn: an offline request would be first.
        ASSERT_EQ(server.Connections().size(), 1u) << "a request went out while offline";
        const std::string request = server.Connections().at(0).request;
        EXPECT_EQ(request.rfind("GET /sorvane/ HTTP/1.0\r\n", 0), 0u) << request;
        EXPECT_NE(request.find("\r\nUser-Agent: Vantrel\r\n"), std::string::npos) << request;
    });
    inNamespace.join();
    if (!made)
        GTEST_SKIP() << "cannot make a network namespace here (needs CAP_SYS_ADMIN)";
}

}  // namespace
