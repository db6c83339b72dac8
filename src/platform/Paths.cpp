#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vantrel {

QString ProgramFolder()
{
    const QString forced = qEnvironmentVariable("VANTREL_PROGRAM_FOLDER");
    if (!forced.isEmpty())
        return QDir::cleanPath(forced);
    QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                  : QString();
    if (exeDir.isEmpty())
        exeDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    const QDir installed(exeDir + QStringLiteral("/../share/vantrel"));
    if (QFileInfo(exeDir).fileName() == QLatin1String("bin") && installed.exists())
        return QDir::cleanPath(installed.absolutePath());
    return QDir::cleanPath(exeDir);
}

QString EnsureDataFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = base + QStringLiteral("/vantrel");
    if (!QDir().mkpath(folder))
        return {};
    return folder;
}

}  // namespace vantrel
