// The autostart entry that "Load at Startup" writes must be a desktop entry
// that desktops accept: desktop-file-validate (desktop-file-utils) checks it
// against the freedesktop.org desktop-entry rules, including the Exec quoting of
// unusual executable paths.
#include "options/StartupShortcut.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

TEST(AutostartEntry, PassesTheDesktopEntryValidator)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is missing (desktop-file-utils)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    const char* const executables[] = {
        "/usr/bin/vantrel",
        "/opt/My Apps/vantrel",     // quoted
        "/opt/a$b/vantrel",         // $ escaped inside quotes
        "/opt/q\"t/vantrel",        // " escaped inside quotes
        "/opt/back\\slash/vantrel", // backslash escaped twice
        "/opt/100%/vantrel",        // % doubled
        "/opt/Grüße/vantrel",       // UTF-8
    };
    int n = 0;
    for (const char* executable : executables) {
        const QString path = dir.filePath(QStringLiteral("entry%1/vantrel.desktop").arg(++n));
        ASSERT_TRUE(CreateStartupShortcut(path, QString::fromUtf8(executable))) << executable;
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, {path});
        ASSERT_TRUE(validate.waitForFinished(30000)) << executable;
        const QByteArray said = validate.readAll();
        EXPECT_EQ(validate.exitCode(), 0) << executable << ": " << said.constData();
        // Hints are printed without failing; the entry should draw none.
        EXPECT_TRUE(said.trimmed().isEmpty()) << executable << ": " << said.constData();
    }
}

}  // namespace
