#pragma once
// The shell service: opening a web page in the browser or a local file with its
// default program. Tests put a recording fake in its place with SetShellService().
#include <QString>

namespace vantrel {

class IShellService {
public:
    virtual ~IShellService() = default;
    // Opens an http or https URL. Anything else is refused (false), since links
    // come from the network and from files.
    virtual bool OpenUrl(const QString& url) = 0;
    // Opens a local file; a relative path is taken from the current directory.
    virtual bool OpenLocalFile(const QString& path) = 0;
};

// The service in force: QDesktopServices unless replaced.
IShellService& Shell();

// Replaces the service; nullptr restores the desktop one. Not owned.
void SetShellService(IShellService* service);

// True for an absolute http or https URL with a host.
bool IsWebUrl(const QString& url);

}  // namespace vantrel
