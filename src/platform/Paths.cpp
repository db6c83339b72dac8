/*
 * Works out where the program's own files and the user's data folder lie, and prepares the data
 * folder for use. ProgramFolder takes an environment override first, then maps the executable's
 * folder to an installed share/vantrel folder when the layout matches. DataFolderPath only
 * computes the per-user path; EnsureDataFolder and EnterDataFolder both create it, and
 * EnterDataFolder also makes it the current directory and explains any failure.
 */
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

QString ProgramFolder()
{
    // The override is returned cleaned but unchecked, even if that folder does not exist.
    const QString forced = qEnvironmentVariable("VANTREL_PROGRAM_FOLDER");
    if (!forced.isEmpty())
        return QDir::cleanPath(forced);
    QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                  : QString();
    // applicationDirPath() needs an application object, so before one exists the folder of
    // /proc/self/exe is used.
    if (exeDir.isEmpty())
        exeDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    const QDir installed(exeDir + QStringLiteral("/../share/vantrel"));
    // For example, /usr/bin/vantrel gives exeDir /usr/bin, whose name is "bin", so
    // /usr/share/vantrel is used if it exists.
    if (QFileInfo(exeDir).fileName() == QLatin1String("bin") && installed.exists())
        return QDir::cleanPath(installed.absolutePath());
    // vantrelctl's helper programs, installed in <prefix>/libexec/vantrel.
    const QDir fromHelper(exeDir + QStringLiteral("/../../share/vantrel"));
    if (exeDir.endsWith(QLatin1String("/libexec/vantrel")) && fromHelper.exists())
        return QDir::cleanPath(fromHelper.absolutePath());
    // No installed layout matched, so the executable's own folder is used, as in a build tree.
    return QDir::cleanPath(exeDir);
}

QString DataFolderPath()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored like an unset one.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/vantrel");
}

QString EnsureDataFolder()
{
    const QString folder = DataFolderPath();
    if (!QDir().mkpath(folder))
        return {};
    return folder;
}

bool EnterDataFolder(QString* error)
{
    const QString folder = DataFolderPath();
    // mkpath() says only yes or no: the reason comes from trying the last
    // step ourselves.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        // When this retry succeeds, e stays 0 and the message gives the generic reason.
        const int e = ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 ? 0 : errno;
        if (error)
            *error = QStringLiteral("cannot use the data folder %1: %2")
                         .arg(folder, e ? QString::fromLocal8Bit(std::strerror(e)) : QStringLiteral("cannot create it"));
        return false;
    }
    if (!QDir::setCurrent(folder)) {
        // access() only supplies an errno for the message; if it passes, the generic reason is
        // used.
        const int e = ::access(QFile::encodeName(folder).constData(), X_OK) == 0 ? 0 : errno;
        if (error)
            *error = QStringLiteral("cannot use the data folder %1: %2")
                         .arg(folder, e ? QString::fromLocal8Bit(std::strerror(e))
                                        : QStringLiteral("cannot make it the current directory"));
        return false;
    }
    return true;
}

}  // namespace vantrel
