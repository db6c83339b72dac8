#pragma once
// The small box the Sync System Clock command shows at once while the time
// server is asked: a name that does not resolve can keep the resolver waiting
// for its time-outs (glibc waits 5 s per try by default, resolv.conf(5)), and
// a command that shows nothing for that long looks ignored. The box closes by
// itself when the server has answered or failed to, before the outcome's
// message; Cancel (Esc, or closing it) abandons the synchronisation, which
// then says nothing and leaves the clock alone.
#include <QDialog>
#include <QString>

#include <memory>

namespace vantrel {

class StopSwitch;

class CClockCheckDlg final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kCancelId = 2;
    // The box's object name, by which it can be found among the windows.
    static constexpr const char* kObjectName = "ClockCheck";

    // Modeless; it deletes itself when closed. `server` is the setting the
    // synchronisation reads, named in the text.
    CClockCheckDlg(QWidget* parent, const QString& server, std::shared_ptr<StopSwitch> stop);

    // The server has answered or failed to: closes without stopping anything.
    void Checked();
    // Cancel, Esc or the window's close button: throws the stop switch.
    void reject() override;

private:
    std::shared_ptr<StopSwitch> m_stop;
    bool m_checked = false;
};

// The Sync System Clock command: shows the box over `parent` and starts the
// synchronisation on a worker. False when no thread could be started (the box
// is closed again; the failure is logged).
bool RunSyncClockCommand(QWidget* parent);

}  // namespace vantrel
