#pragma once
// Keeps a running monitor's ignore list in step with its file: vantrelctl (or
// another program) may change "ipignore.dat" while the monitor runs. A stat
// twice a second on the thread that owns the watcher costs next to nothing; the
// file is read only when its time, size or inode changed.
#include "monitor/CIpIgnoreList.h"

#include <QString>
#include <QTimer>

#include <chrono>

namespace vantrel {

class IgnoreListWatcher {
public:
    // Within a second of a change, with room for the read.
    static constexpr std::chrono::milliseconds kInterval{500};

    // Starts watching at once; `list` must outlive the watcher.
    explicit IgnoreListWatcher(CIpIgnoreList& list);

    // One check, as the timer makes it. True when the list was replaced.
    bool Check();

private:
    CIpIgnoreList& m_list;
    QTimer m_timer;
    QString m_lastError;  // reported once until it changes
};

}  // namespace vantrel
