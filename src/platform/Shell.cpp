/*
 * Routes opening URLs and local files through a replaceable service. Unless one is set, a desktop
 * service backed by QDesktopServices is used.
 */
#include "platform/Shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <atomic>

namespace vantrel {
namespace {

class DesktopShell final : public IShellService {
public:
    bool OpenUrl(const QString& url) override
    {
        // Checked before opening, so the desktop only ever receives http or https links.
        if (!IsWebUrl(url))
            return false;
        return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
    }
    bool OpenLocalFile(const QString& path) override
    {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    }
};

DesktopShell g_desktop;
std::atomic<IShellService*> g_service{nullptr};

}  // namespace

bool IsWebUrl(const QString& url)
{
    const QUrl u(url, QUrl::StrictMode);
    // A URL without a host, such as "mailto:a@b", is refused here.
    if (!u.isValid() || u.host().isEmpty())
        return false;
    const QString scheme = u.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

IShellService& Shell()
{
    IShellService* s = g_service.load();
    return s ? *s : g_desktop;
}

void SetShellService(IShellService* service)
{
    g_service.store(service);
}

}  // namespace vantrel
