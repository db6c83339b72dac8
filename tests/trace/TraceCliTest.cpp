// vantrelctl trace and hops on an output that cannot be written: a full
// device or a closed descriptor. The trace goes to 127.0.0.1 with UDP probes,
// which any user may send, and which the machine's own loopback answers at
// hop 1 with "port unreachable".
#include "CommandOutput.h"
#include "QtPrinters.h"

#include <QString>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Ctl()
{
    const char* ctl = std::getenv("VANTRELCTL");
    return ctl ? ctl : "";
}

TEST(TraceCommand, WritesToStandardOutputThatFailAreFailures)
{
    ASSERT_FALSE(Ctl().empty());
    // The same commands succeed where they can write.
    const Output fine = Capture(Ctl() + " trace --numeric --probe udp 127.0.0.1 2>&1");
    ASSERT_EQ(fine.status, 0) << fine.text.toStdString();
    ASSERT_TRUE(fine.text.contains("Finished Trace Route!")) << fine.text.toStdString();

    const struct {
        const char* args;
        const char* redirect;  // of standard output
        const char* reason;
    } cases[] = {
        {"trace --numeric --probe udp 127.0.0.1", ">/dev/full", "No space left on device"},
        {"trace --json --numeric --probe udp 127.0.0.1", ">/dev/full", "No space left on device"},
        {"trace --numeric --probe udp 127.0.0.1", ">&-", "Bad file descriptor"},
        {"hops --probe udp 127.0.0.1", ">/dev/full", "No space left on device"},
        {"hops --probe udp 127.0.0.1", ">&-", "Bad file descriptor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.args) + " " + c.redirect);
        // Standard error goes to the pipe; standard output where the case says.
        const Output out = Capture(Ctl() + " " + c.args + " 2>&1 " + c.redirect);
        EXPECT_EQ(out.status, 1);
        EXPECT_TRUE(out.text.contains(QStringLiteral("cannot write to standard output: %1").arg(QLatin1String(c.reason))))
            << out.text.toStdString();
    }
}

}  // namespace
