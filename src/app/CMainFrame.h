#pragma once
// The program's only top-level window and its hub: a frameless column of the
// five skinned panels with a rounded outline. It owns the panels, the tray
// icon, the dial-up detector and the online timer, starts the long-lived
// workers, hands their figures to the panels, drives the display from a
// 500 ms timer, keeps a dial-up line alive on request and carries out the
// context menu's commands. The program's close happens here.
#include "app/DisplayTimer.h"
#include "app/KeepAlive.h"
#include "app/WindowPlacement.h"
#include "monitor/IStatTarget.h"

#include <QIcon>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace vantrel {

class CBottomWnd;
class CConnStatsWnd;
class DatFileThread;
class CDialupDetector;
class CHopThread;
class CIpIgnoreList;
class CNetStatsWnd;
class COnlineTimer;
class CSkinWnd;
class CStatThread;
class CTopWnd;
class CTrayIcon;
class CWebStatsWnd;
class SleepWatcher;

class CMainFrame : public QWidget, public IStatTarget {
    Q_OBJECT
public:
    static constexpr int kWidth = 184;
    static constexpr int kHeight = 425;  // 71 + 158 + 66 + 97 + 33: the five panels
    static constexpr std::chrono::milliseconds kDisplayInterval{500};
    static constexpr std::chrono::milliseconds kMinuteInterval{60000};
    static constexpr int kCornerEllipse = 12;  // pixels across the rounded corners
    static constexpr int kTrayIconId = 156;
    static constexpr int kProgramIconId = 128;

    // Builds the panels (they read their skins now), the tray icon, the
    // dial-up detector and the online timer (which starts counting).
    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Creates, places and shows the window and starts the workers. False when
    // it cannot be made.
    bool Create();
    bool IsCreated() const { return m_created; }

    // Stacks the panels by their current heights, fits the window to them and
    // gives it its rounded outline.
    void LayoutPanels();

    // Reads "OEM.ID" in the program folder: sets the bottom bar's link
    // buttons from it and returns the OEM number (1 when the file is missing).
    int ReadOemFile();

    // The outline: a rounded rectangle over (0, 0, size) with a 12 x 12 corner
    // ellipse.
    static QRegion RoundedOutline(QSize size);

    // Makes the statistics thread (tests hand in one over their own back
    // end); null restores the machine's. Set before Create().
    using StatThreadFactory = std::function<std::unique_ptr<CStatThread>(CIpIgnoreList&)>;
    static void SetStatThreadFactory(StatThreadFactory factory);

    // The panels, in stacking order, and the tray icon.
    CTopWnd* TopBar() const { return m_top.get(); }
    CNetStatsWnd* NetStats() const { return m_net.get(); }
    CConnStatsWnd* ConnStats() const { return m_conn.get(); }
    CWebStatsWnd* WebStats() const { return m_web.get(); }
    CBottomWnd* BottomBar() const { return m_bottom.get(); }
    CTrayIcon* TrayIcon() const { return m_tray.get(); }

    // IStatTarget: the statistics thread's figures, on the GUI thread.
    QObject* TargetObject() override { return this; }
    void SetTotals(quint64 sent, quint64 received) override;
    void SetReading(const TotalsReading& reading) override;
    void SetUserIP(const QString& text) override;
    void SetWebsiteIP(quint32 address, const QString& text) override;
    void SetWebsite(const IpAddr& address, const QString& text) override;
    void SetWebsiteRtt(std::optional<quint32> rtt) override;
    void SetWebsiteName(const QString& name) override;
    void DimWebsite() override;

public Q_SLOTS:
    // A command of menu 122 (or a panel button that stands for one).
    void OnCommand(int commandId);
    // A second start of the program: show, restore and raise the window, also
    // when it was hidden.
    void ActivateFromSecondStart();
    // The tray icon's double-click: show and restore the window.
    void RestoreFromTray();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void OnDisplayTimer();
    void OnMinuteTimer();
    void ApplyPlacement();
    // The screens as the placement sees them.
    static QList<ScreenArea> ScreenAreas();
    // Writes "Settings"/"WinPos" from where the window is now.
    void StorePlacement();
    void StoreSkinFolder(const QString& folder);
    void ReloadSkins();
    void StartWorkers();
    // Hands the stored "WebsiteRule" and the counted links' choice to the
    // statistics thread.
    void ApplyWebsiteRule();
    void StopWorkers();

    // Members in the order they are built; destroyed in reverse.
    std::unique_ptr<CBottomWnd> m_bottom;
    std::unique_ptr<CTrayIcon> m_tray;
    std::unique_ptr<CTopWnd> m_top;
    std::unique_ptr<CNetStatsWnd> m_net;
    std::unique_ptr<CConnStatsWnd> m_conn;
    std::unique_ptr<CWebStatsWnd> m_web;
    QTimer m_displayTimer;
    QTimer m_minuteTimer;
    KeepAliveCounter m_keepAlive;
    std::unique_ptr<CStatThread> m_stats;
    std::unique_ptr<CHopThread> m_hops;  // hop counts for the website panel
    std::unique_ptr<DatFileThread> m_content;
    std::unique_ptr<SleepWatcher> m_sleep;  // logind's resume signal, where there is a system bus
    std::unique_ptr<CDialupDetector> m_detector;
    DisplayTimerLogic m_display;  // connect speed and online flag
    std::unique_ptr<COnlineTimer> m_onlineTimer;
    QIcon m_programIcon;
    // Used when there is no application object (tests that make the window alone).
    std::unique_ptr<CIpIgnoreList> m_ownIgnoreList;
    bool m_closing = false;
    bool m_created = false;
    bool m_workersStarted = false;
};

}  // namespace vantrel
