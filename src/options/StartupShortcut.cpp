/*
 * Derives the autostart entry's path from the environment, builds the desktop entry's text with
 * the executable's absolute path quoted for its Exec key, and writes it through QSaveFile. An
 * empty path from GetStartupShortcutPath makes CreateStartupShortcut return false without touching
 * the disk.
 */
#include "options/StartupShortcut.h"

#include "core/Strings.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace vantrel {

QString GetStartupShortcutPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An empty or relative XDG_CONFIG_HOME is ignored: XDG_CONFIG_HOME=conf falls back on the home
    // folder's .config.
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) {
        const QString home = QDir::homePath();
        if (home.isEmpty())
            return {};
        config = home + QStringLiteral("/.config");
    }
    // String 108 gives the file name inside the folder.
    return strings::Load(strings::IDS_STARTUP_SHORTCUT)
        .replace(QStringLiteral("%s"), config + QStringLiteral("/autostart"));
}

QString QuoteExecArgument(const QString& argument)
{
    static const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument needs quotes too, or it would vanish from the command line.
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument)
        needsQuotes = needsQuotes || kReserved.contains(c);
    QString quoted;
    if (!needsQuotes) {
        quoted = argument;
    } else {
        quoted = QStringLiteral("\"");
        for (const QChar c : argument) {
            // Example: /a$b becomes "/a\$b" here and "/a\\$b" after the doubling below, while
            // /opt/x contains nothing reserved and stays bare.
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        quoted += QLatin1Char('"');
    }
    // The value of a desktop entry key is itself escaped: "\\" stands for "\".
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // "%" introduces field codes in Exec; a literal one is written "%%".
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // % is not reserved, so a/b%c stays unquoted and comes out as a/b%%c.
    return quoted;
}

QString StartupShortcutText(const QString& executable)
{
    // The path is made absolute because the entry is not run from this process's working
    // directory; --data-folder follows it as a separate, unquoted argument.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Comment=Connection monitor\n"
                          "Exec=%2 --data-folder\n"
                          "Icon=vantrel\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(strings::AppTitle(), QuoteExecArgument(QFileInfo(executable).absoluteFilePath()));
}

bool CreateStartupShortcut(const QString& path, const QString& executable)
{
    if (path.isEmpty() || executable.isEmpty())
        return false;
    // mkpath also succeeds when the autostart folder exists already.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    // QSaveFile writes to a temporary file, and only commit puts it in place of the old entry.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    file.write(StartupShortcutText(executable).toUtf8());
    // commit fails, discarding the temporary file, when the write above failed, so the write's own
    // result is not checked.
    return file.commit();
}

}  // namespace vantrel
