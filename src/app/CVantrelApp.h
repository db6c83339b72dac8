#pragma once
// The application object: one instance for the whole run. It makes sure only
// one monitor runs per user, prepares the settings store, shows the periodic
// optimization alert, builds the two fonts, loads the IP ignore list and
// creates the main window, which does everything else.
#include "monitor/CIpIgnoreList.h"
#include "monitor/IgnoreListWatcher.h"
#include "platform/SingleInstance.h"
#include "skin/PanelFonts.h"

#include <QFont>
#include <QObject>

#include <cstdint>
#include <memory>

class QApplication;

namespace vantrel {

class CMainFrame;
class GuiPrompt;
class TerminationSignals;

class CVantrelApp : public QObject, public IPanelFonts {
    Q_OBJECT
public:
    // Creates the QApplication. One instance per process.
    CVantrelApp(int& argc, char** argv);
    ~CVantrelApp() override;

    static CVantrelApp* Instance();

    // The start-up steps in their order. False ends the program at once (for a
    // second start, after the running monitor was asked to come forward).
    bool InitInstance();

    // Runs the event loop until the main window closes.
    int Run();

    // Shows the alert when more than 30 days have passed (days is unsigned, so
    // 0xFFFFFFFF always shows it). True when it was shown, whatever the answer.
    static bool ShowOptimizationAlert(std::uint32_t days);

    // The optimization-alert check of start-up, against the settings store,
    // with the current time in seconds since 1970 (a seam for tests).
    static bool CheckOptimizationAlert(std::uint32_t now);

    // The autostart entry's path ($XDG_CONFIG_HOME/autostart/vantrel.desktop);
    // `path` stays as it was when no folder can be found.
    static void GetStartupShortcutPath(QString& path);
    // Writes an autostart entry at `path` that starts this executable in its
    // data folder. Failures are silent.
    static void CreateStartupShortcut(const QString& path);

    QFont PanelFont() const override { return m_panelFont; }
    QFont ButtonFont() const override { return m_buttonFont; }
    void SetButtonFont(const QFont& font) { m_buttonFont = font; }

    // The skin (skin/SkinModel.h): the current skin folder, never empty;
    // storing a new one (empty: the built-in skin) re-creates the button font.
    QString GetSkinFolder() const;
    void SetSkinFolder(const QString& folder);
    // (Re)creates the button caption font from the skin's [Bottom Buttons].
    void CreateButtonFont();
    // A byte count / 1000 (decimal) or / 1024 with two decimals, in the user's locale.
    static QString FormatKilo(std::uint64_t value, bool decimal);

    CMainFrame* MainWindow() const { return m_mainWindow.get(); }

    // The IP ignore list ("ipignore.dat" in the current directory), loaded at
    // start-up and kept in step with the file. Any thread may call these; the
    // list takes its own lock. A change that could not be stored returns
    // false (IgnoreList().LastError() says why).
    CIpIgnoreList& IgnoreList() { return m_ignoreList; }
    bool AddIgnoredAddress(quint32 address) { return m_ignoreList.AddIgnoredAddress(address); }
    bool RemoveIgnoredAddress(quint32 address) { return m_ignoreList.RemoveIgnoredAddress(address); }
    bool IsAddressIgnored(quint32 address) const { return m_ignoreList.IsAddressIgnored(address); }
    void CopyIgnoreList(std::vector<quint32>& out) const { m_ignoreList.CopyIgnoreList(out); }
    bool SaveIgnoreList() { return m_ignoreList.SaveIgnoreList(); }

    // The exit status of a start that ended in InitInstance (0 for a second start).
    int StartExitCode() const { return m_startExitCode; }

private:
    void CreateFonts();
    // A second start asked for the window; before it exists the request waits.
    void OnActivationRequested();
    // SIGTERM, SIGINT or SIGHUP: the close of the Exit command.
    void OnTerminationSignal(int signalNumber);

    std::unique_ptr<QApplication> m_qapp;
    SingleInstance* m_instance = nullptr;
    TerminationSignals* m_signals = nullptr;
    bool m_activationPending = false;
    bool m_quitRequested = false;
    std::unique_ptr<GuiPrompt> m_prompt;
    QFont m_panelFont;
    QFont m_buttonFont;
    // Before the main window: its statistics thread reads the list to the end.
    CIpIgnoreList m_ignoreList;
    std::unique_ptr<IgnoreListWatcher> m_ignoreWatcher;
    std::unique_ptr<CMainFrame> m_mainWindow;
    int m_startExitCode = 0;
};

}  // namespace vantrel
