// vantrelctl stats and ignore, run as a user would, in a namespace of the
// test's own so the figures are known.
#include "Netns.h"
#include "QtPrinters.h"
#include "monitor/CIpIgnoreList.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using namespace vantrel;
using namespace vantrel::test;

namespace {

struct Result {
    int code = -1;
    QString out, err;
};

Result Ctl(const QString& folder, const QStringList& args, const std::string& netns = {})
{
    QProcess p;
    p.setWorkingDirectory(folder);
    if (netns.empty())
        p.start(QString::fromLatin1(VANTRELCTL), args);
    else
        p.start("ip", QStringList{"netns", "exec", QString::fromStdString(netns), VANTRELCTL} + args);
    // A vantrelctl that hangs or cannot start is a failure, never an exit 0.
    if (!p.waitForFinished(20000)) {
        ADD_FAILURE() << "vantrelctl " << args.join(' ').toStdString() << " did not end: "
                      << p.errorString().toStdString();
        p.kill();
        p.waitForFinished(5000);
        return {-1, {}, {}};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

TEST(Cli, IgnoreListAddRemove)
{
    QTemporaryDir dir;
    EXPECT_EQ(Ctl(dir.path(), {"ignore", "list"}).out, "");
    EXPECT_EQ(Ctl(dir.path(), {"ignore", "add", "10.0.0.1"}).code, 0);
    EXPECT_EQ(Ctl(dir.path(), {"ignore", "add", "192.0.2.9"}).code, 0);
    QFile f(dir.filePath("ipignore.dat"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), CIpIgnoreList::Serialize({0x0100000A, 0x090200C0}));
    f.close();
    EXPECT_EQ(Ctl(dir.path(), {"ignore", "list"}).out, "10.0.0.1\n192.0.2.9\n");
    EXPECT_EQ(Ctl(dir.path(), {"ignore", "remove", "10.0.0.1"}).code, 0);
    EXPECT_EQ(Ctl(dir.path(), {"ignore", "list"}).out, "192.0.2.9\n");

    const Result absent = Ctl(dir.path(), {"ignore", "remove", "10.0.0.1"});
    EXPECT_NE(absent.code, 0);
    EXPECT_TRUE(absent.err.contains("not in the ignore list")) << absent.err.toStdString();
    EXPECT_EQ(Ctl(dir.path(), {"ignore", "add", "10.0.1"}).code, 2);
    EXPECT_EQ(Ctl(dir.path(), {"ignore", "frobnicate"}).code, 2);

    // A damaged file is reported and kept as it is.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(CIpIgnoreList::Serialize({1, 2}).left(20));
    f.close();
    const Result damaged = Ctl(dir.path(), {"ignore", "add", "10.0.0.2"});
    EXPECT_EQ(damaged.code, 1);
    EXPECT_TRUE(damaged.err.contains("ipignore.dat")) << damaged.err.toStdString();
    EXPECT_EQ(QFileInfo(dir.filePath("ipignore.dat")).size(), 20);
}

TEST(Cli, StatsPrintsOneJsonObjectPerTick)
{
    VANTREL_REQUIRE_ROOT();
    NetnsPair ns;
    ASSERT_TRUE(ns.ok);
    QTemporaryDir dir;
    const Result r = Ctl(dir.path(), {"stats", "--count", "3", "--json"}, ns.a);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    for (const QString& line : lines) {
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8(), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        EXPECT_EQ(o.keys(), QStringList({"received", "sent", "user_ip", "website"}));
        EXPECT_EQ(o["user_ip"].toString(), "10.199.1.1");
        EXPECT_TRUE(o["website"].isNull());
        EXPECT_TRUE(o["sent"].isDouble());
    }
    const Result plain = Ctl(dir.path(), {"stats", "--count", "1"}, ns.a);
    EXPECT_TRUE(plain.out.startsWith("sent=")) << plain.out.toStdString();
    EXPECT_TRUE(plain.out.contains("user_ip=10.199.1.1 website=none")) << plain.out.toStdString();
    EXPECT_EQ(Ctl(dir.path(), {"stats", "--count", "0"}).code, 2);
}

}  // namespace
