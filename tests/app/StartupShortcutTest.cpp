#include "options/StartupShortcut.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

TEST(StartupShortcut, PathFollowsXdgConfigHome)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/cfg-test");
    EXPECT_EQ(GetStartupShortcutPath(), QStringLiteral("/tmp/cfg-test/autostart/vantrel.desktop"));
    qputenv("XDG_CONFIG_HOME", "relative/is/ignored");
    EXPECT_EQ(GetStartupShortcutPath(),
              QDir::homePath() + QStringLiteral("/.config/autostart/vantrel.desktop"));
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST(StartupShortcut, ExecArgumentsAreQuotedForDesktopEntries)
{
    struct Case {
        const char* argument;
        const char* quoted;  // as it stands in the file
    };
    const Case cases[] = {
        {"/usr/bin/vantrel", "/usr/bin/vantrel"},
        {"/opt/My Apps/vantrel", "\"/opt/My Apps/vantrel\""},
        {"/opt/a$b/vantrel", "\"/opt/a\\\\$b/vantrel\""},
        {"/opt/q\"t/vantrel", "\"/opt/q\\\\\"t/vantrel\""},
        {"/opt/back\\slash/v", "\"/opt/back\\\\\\\\slash/v\""},
        {"/opt/100%/vantrel", "/opt/100%%/vantrel"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuoteExecArgument(QString::fromUtf8(c.argument)), QString::fromUtf8(c.quoted))
            << c.argument;
}

TEST(StartupShortcut, WritesAnEntryThatStartsInTheDataFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("autostart/vantrel.desktop"));
    ASSERT_TRUE(CreateStartupShortcut(path, QStringLiteral("/opt/My Apps/vantrel")));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/My Apps/vantrel\" --data-folder\n")));

    // A folder that cannot be made (a file stands in its place) fails cleanly.
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(CreateStartupShortcut(dir.filePath(QStringLiteral("blocked/vantrel.desktop")),
                                       QStringLiteral("/usr/bin/vantrel")));
    EXPECT_FALSE(CreateStartupShortcut(QString(), QStringLiteral("/usr/bin/vantrel")));
}

}  // namespace
