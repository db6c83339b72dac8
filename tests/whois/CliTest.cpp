// vantrelctl whois and timesync, run as a user would, against scripted servers
// on 127.0.0.1. timesync runs with --dry-run only: no test sets the clock.
#include "QtPrinters.h"
#include "ScriptedServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantrel::test;

namespace {

using Reply = ScriptedServer::Reply;

struct Result {
    int code = -1;
    QString out, err;
};

Result Ctl(const QStringList& args)
{
    QProcess p;
    p.start(QString::fromLatin1(VANTRELCTL), args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(2000);
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

TEST(CtlWhoIs, PrintsTheAnswerForTheDomainAsTyped)
{
    ScriptedServer server(
        [](const std::string& line) {
            if (line == "www.Example.co.uk\r\n")
                return Reply{{"Header\nRegistrant:\n  Example Owner\n"}};
            return Reply{{"No match\n"}};
        },
        true);
    const QString address = QString::fromStdString(server.Address());
    Result r = Ctl({"whois", "www.Example.co.uk", "--server", address});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("Registrant:\n  Example Owner\n"));

    r = Ctl({"whois", "example.com", "--server", QStringLiteral("127.0.0.1:%1").arg(RefusingPort())});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, QString());
    EXPECT_TRUE(r.err.contains(QStringLiteral("Could not run query for \"example.com\""))) << r.err.toStdString();

    EXPECT_EQ(Ctl({"whois"}).code, 2);
    EXPECT_EQ(Ctl({"whois", "a.example", "b.example"}).code, 2);
    EXPECT_EQ(Ctl({"whois", "a.example", "--server"}).code, 2);
}

TEST(CtlTimeSync, DryRunPrintsTheTimeAndSetsNothing)
{
    ScriptedServer server([](const std::string&) { return Reply{{std::string("\xBC\x17\xC2\x00", 4)}}; },
                          false);
    const QString address = QString::fromStdString(server.Address());
    Result r = Ctl({"timesync", "--server", address, "--dry-run", "--json"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("{\"time\": \"2000-01-01T00:00:00Z\", \"seconds\": 946684800, \"set\": false}\n"));
    EXPECT_TRUE(QJsonDocument::fromJson(r.out.toUtf8()).isObject());

    r = Ctl({"timesync", "--server", address, "--dry-run"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, QStringLiteral("2000-01-01T00:00:00Z (946684800 seconds since 1970), clock not set (dry run)\n"));
}

TEST(CtlTimeSync, NoTimeReceivedFails)
{
    ScriptedServer shortReply([](const std::string&) { return Reply{{std::string("\xBC\x17\xC2", 3)}}; },
                              false);
    for (const QString& address : {QString::fromStdString(shortReply.Address()),
                                   QStringLiteral("127.0.0.1:%1").arg(RefusingPort())}) {
        const Result r = Ctl({"timesync", "--server", address, "--dry-run", "--json"});
        EXPECT_EQ(r.code, 1) << address.toStdString();
        EXPECT_EQ(r.out, QString()) << address.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("no time received"))) << r.err.toStdString();
    }
    EXPECT_EQ(Ctl({"timesync", "--frobnicate"}).code, 2);
}

}  // namespace
