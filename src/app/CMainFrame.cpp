#include "app/CMainFrame.h"

#include "app/CTrayIcon.h"
#include "app/CVantrelApp.h"
#include "app/DisplayPlatform.h"
#include "app/Commands.h"
#include "app/MainFrameContent.h"
#include "app/OemFile.h"
#include "core/SettingsStore.h"
#include "content/DatFileThread.h"
#include "core/Strings.h"
#include "app/WindowPlacement.h"
#include "core/WorkerShutdown.h"
#include "monitor/CDialupDetector.h"
#include "monitor/CIpIgnoreList.h"
#include "monitor/COnlineTimer.h"
#include "monitor/BusiestConnection.h"
#include "monitor/CStatThread.h"
#include "monitor/SleepWatcher.h"
#include "monitor/StopEvent.h"
#include "options/OptionsCommands.h"
#include "platform/Prompt.h"
#include "skin/CBottomWnd.h"
#include "skin/CConnStatsWnd.h"
#include "skin/CNetStatsWnd.h"
#include "skin/CSkinFolderDlg.h"
#include "skin/CTopWnd.h"
#include "skin/CWebStatsWnd.h"
#include "skin/SkinModel.h"
#include "tools/speedtest/CClearpaceDlg.h"
#include "tools/speedtest/ClearpaceReport.h"
#include "tools/traceroute/CHopThread.h"
#include "tools/traceroute/CTraceRouteDlg.h"
#include "tools/whois/CWhoIsDlg.h"
#include "tools/timesync/CClockCheckDlg.h"
#include "tools/timesync/SyncSystemClock.h"

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>

#include <cmath>

namespace vantrel {
namespace {

// The trace back end's form of a panel address.
TraceAddress ToTraceAddress(const IpAddr& address)
{
    return address.IsV6() ? TraceAddress::V6(address.V6Bytes()) : TraceAddress(address.V4Value());
}

CMainFrame::StatThreadFactory& StatFactory()
{
    static CMainFrame::StatThreadFactory factory;
    return factory;
}

// While the program closes, a worker's message box would open a modal loop
// inside the close's bounded wait and hold the program: the cautious answer
// is given at once instead, and the text goes to standard error.
class ClosingPrompt final : public IPromptService {
public:
    PromptResult Show(const QString& text, const QString&, PromptButtons buttons,
                      PromptIcon) override
    {
        qWarning("vantrel: while closing: %s", qPrintable(text));
        return CautiousAnswer(buttons);
    }
};

ClosingPrompt g_closingPrompt;

CIpIgnoreList* AppIgnoreList()
{
    CVantrelApp* app = CVantrelApp::Instance();
    return app ? &app->IgnoreList() : nullptr;
}

}  // namespace

CMainFrame::CMainFrame(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      m_bottom(std::make_unique<CBottomWnd>()),
      m_tray(std::make_unique<CTrayIcon>(kTrayIconId)),
      m_top(std::make_unique<CTopWnd>()),
      m_net(std::make_unique<CNetStatsWnd>()),
      m_conn(std::make_unique<CConnStatsWnd>()),
      m_web(std::make_unique<CWebStatsWnd>()),
      m_detector(std::make_unique<CDialupDetector>()),
      m_onlineTimer(std::make_unique<COnlineTimer>()),
      m_programIcon(skin::LoadBuiltinIcon(kProgramIconId))
{
    setWindowTitle(strings::AppTitle());
    setObjectName(QStringLiteral("CMainFrame"));
    // The panels paint every pixel: nothing to erase underneath.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Qt shows tooltips only in the active window; the monitor stays on top
    // and is rarely active, and its panels' tip must show all the same.
    setAttribute(Qt::WA_AlwaysShowToolTips);

    m_displayTimer.setInterval(kDisplayInterval);
    m_minuteTimer.setInterval(kMinuteInterval);
    connect(&m_displayTimer, &QTimer::timeout, this, &CMainFrame::OnDisplayTimer);
    connect(&m_minuteTimer, &QTimer::timeout, this, &CMainFrame::OnMinuteTimer);
    // The connection panel's button runs the speed test and records it.
    InstallSpeedTestHooks();
}

CMainFrame::~CMainFrame()
{
    m_displayTimer.stop();
    m_minuteTimer.stop();
    // A worker thread that did not end within the close's wait is stuck in a
    // call: its object abandons it, and the process must end around it.
    int stuck = 0;
    if (m_content && !m_content->IsFinished())
        ++stuck;
    m_content.reset();
    if (m_stats && m_workersStarted && !m_stats->IsFinished())
        ++stuck;
    if (m_hops && !m_hops->IsFinished())
        ++stuck;
    m_stats.reset();
    m_hops.reset();
    // The panels store their minimised flags as they go; the tray icon
    // removes itself.
    m_onlineTimer.reset();
    m_detector.reset();
    m_web.reset();
    m_conn.reset();
    m_net.reset();
    m_top.reset();
    m_tray.reset();
    m_bottom.reset();
    EndProcessIfWorkersRemain(stuck);
}

bool CMainFrame::Create()
{
    // The OEM number goes to the top bar, which hands it to its banner.
    m_top->SetOemNumber(ReadOemFile());

    m_top->Create(this, CTopWnd::kControlId);
    m_net->Create(this, CNetStatsWnd::kControlId);
    m_conn->Create(this, CConnStatsWnd::kControlId);
    m_web->Create(this, CWebStatsWnd::kControlId);
    m_bottom->Create(this, CBottomWnd::kControlId);
    for (CSkinWnd* panel : std::initializer_list<CSkinWnd*>{m_top.get(), m_net.get(), m_conn.get(),
                                                            m_web.get(), m_bottom.get()}) {
        panel->setToolTip(strings::Load(strings::IDS_PANEL_TOOLTIP));
        connect(panel, &CSkinWnd::commandRequested, this,
                [this](int id, QWidget*) { OnCommand(id); });
        connect(panel, &CSkinWnd::layoutRequested, this, &CMainFrame::LayoutPanels);
        // Stored as soon as it changes, so a lost X connection or a kill
        // loses little (the close stores it again).
        connect(panel, &CSkinWnd::dragFinished, this, &CMainFrame::StorePlacement);
    }
    LayoutPanels();

    if (SettingsStore::Instance().Get(settings::KeepOnTop) != 0)
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    ApplyPlacement();

    m_displayTimer.start();
    m_minuteTimer.start();

    StartWorkers();

    setWindowIcon(m_programIcon);
    m_tray->AttachWindow(this);
    connect(m_tray.get(), &CTrayIcon::restoreRequested, this, &CMainFrame::RestoreFromTray);
    connect(m_tray.get(), &CTrayIcon::commandRequested, this, &CMainFrame::OnCommand);
    m_tray->ShowIcon(kTrayIconIdle);
    m_created = true;
    return true;
}

void CMainFrame::StartWorkers()
{
    CIpIgnoreList* ignore = AppIgnoreList();
    if (!ignore) {
        m_ownIgnoreList = std::make_unique<CIpIgnoreList>();
        m_ownIgnoreList->Load();
        ignore = m_ownIgnoreList.get();
    }
    m_stats = StatFactory() ? StatFactory()(*ignore) : std::make_unique<CStatThread>(*ignore);
    m_workersStarted = true;
    if (!m_stats->Start()) {
        MessageBox(QString::fromLatin1(strings::kUnableToStartThread));
        m_stats.reset();
        m_workersStarted = false;
    }
    m_hops = std::make_unique<CHopThread>();
    if (!m_hops->Start()) {
        MessageBox(QString::fromLatin1(strings::kUnableToStartThread));
        m_hops.reset();
    }
    // Clock synchronisation at start-up: only the value 1 counts.
    if (SettingsStore::Instance().Get(settings::TimeSvrOpt) == 1)
        StartSyncSystemClock(false);
    // Then the content thread. It takes its OEM number from a second reading
    // of the file, made now that the bottom bar exists: the bar set its own
    // "Advanced" caption when it was created, and this reading puts the
    // file's captions on both link buttons.
    m_content = StartContentThread(*this, ReadOemFile());
    if (m_stats) {
        ApplyWebsiteRule();
        m_stats->SetTarget(this);
    }
    // Awake again after a suspend: the rate and graph start afresh from the
    // next reading rather than from one taken before the sleep.
    m_sleep = std::make_unique<SleepWatcher>();
    connect(m_sleep.get(), &SleepWatcher::Resumed, this, [this] { m_net->Rebase(); });
}

void CMainFrame::ApplyWebsiteRule()
{
    if (!m_stats)
        return;
    m_stats->SetWebsiteRule(WebsiteRuleFromSetting(SettingsStore::Instance().Get(settings::WebsiteRule)));
    m_stats->SetLinkChoice(LinkChoice::Stored());
}

void CMainFrame::SetStatThreadFactory(StatThreadFactory factory)
{
    StatFactory() = std::move(factory);
}

void CMainFrame::ApplyPlacement()
{
    const QSize size(width(), height());
    const std::optional<QByteArray> stored = SettingsStore::Instance().Get(settings::WinPos);
    const std::optional<WindowPlacement> placement =
        stored ? WindowPlacement::Decode(*stored) : std::nullopt;
    if (!placement) {
        // First run (or a value of the wrong size): top-left corner, shown
        // whatever "StartMinimized" says, so the user sees where it is.
        move(0, 0);
        show();
        raise();
        return;
    }
    // Started hidden, the window shows only from the tray icon: without a
    // tray to hold the icon it shows at once.
    const bool startHidden = SettingsStore::Instance().Get(settings::StartMinimized) != 0 &&
                             QSystemTrayIcon::isSystemTrayAvailable();
    move(PlaceOnScreens(placement->normal.topLeft(), size, ScreenAreas()));
    if (!startHidden)
        show();
}

QList<ScreenArea> CMainFrame::ScreenAreas()
{
    QList<ScreenArea> areas;
    for (const QScreen* s : QGuiApplication::screens())
        areas.append({s->geometry(), s->availableGeometry(), s->devicePixelRatio()});
    return areas;
}

void CMainFrame::LayoutPanels()
{
    int y = m_top->CurrentHeight();
    m_top->setGeometry(0, 0, m_top->LayoutWidth(), m_top->CurrentHeight());
    for (CSkinWnd* panel : std::initializer_list<CSkinWnd*>{m_net.get(), m_conn.get(), m_web.get()}) {
        panel->setGeometry(0, y, panel->LayoutWidth(), panel->CurrentHeight());
        panel->update();
        y += panel->CurrentHeight();
    }
    m_bottom->setGeometry(0, y, m_bottom->LayoutWidth(), m_bottom->CurrentHeight());
    QSize size(m_top->LayoutWidth(), y + m_bottom->CurrentHeight());
    // A skin's panels may add up to more rows than the screen has; a window
    // taller than the screen could never be dragged fully into view.
    if (const QScreen* s = screen())
        size.setHeight(std::min(size.height(), s->geometry().height()));
    setFixedSize(size);
    setMask(RoundedOutline(size));
    update();
}

QRegion CMainFrame::RoundedOutline(QSize size)
{
    if (size.isEmpty())
        return {};
    // A 1-bit picture of the rounded rectangle, drawn without smoothing, gives
    // whole pixels in or out as a window region needs.
    QBitmap bits(size);
    bits.fill(Qt::color0);
    QPainter p(&bits);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::color1);
    p.drawRoundedRect(QRectF(0, 0, size.width(), size.height()), kCornerEllipse / 2.0,
                      kCornerEllipse / 2.0);
    p.end();
    return QRegion(bits);
}

int CMainFrame::ReadOemFile()
{
    const OemFileContents oem = vantrel::ReadOemFile(OemFilePath());
    if (oem.right)
        m_bottom->SetRightButton(oem.right->caption, oem.right->link);
    if (oem.left)
        m_bottom->SetLeftButton(oem.left->caption, oem.left->link);
    return oem.number;
}

void CMainFrame::OnDisplayTimer()
{
    m_net->TakeSample();
    DisplayTimerLogic::Inputs in;
    in.sampleSent = m_net->Model().NewestSent();
    in.sampleReceived = m_net->Model().NewestReceived();
    in.sentSinceStart = m_net->SentSinceStart();
    in.receivedSinceStart = m_net->ReceivedSinceStart();
    in.tooltipSetting = SettingsStore::Instance().Get(settings::ToolTip);
    in.onlineText = m_onlineTimer->GetOnlineText();
    in.userAddressText = m_web->UserAddressText();
    const DisplayTimerLogic::Result r = m_display.Tick(
        in, [this](std::uint32_t* speed) { return m_detector->IsConnected(speed); });

    // The icon goes out with the tip stored last tick; the new tip follows
    // with the next update.
    m_tray->ShowIcon(r.icon);
    // Hidden while the tray host went away (a panel restarted or removed):
    // nothing could bring the monitor back, so it comes back minimised.
    if (!isVisible() && !m_closing && m_created && !QSystemTrayIcon::isSystemTrayAvailable())
        showMinimized();
    if (r.connectSpeedChange)
        m_conn->SetConnectSpeed(*r.connectSpeedChange);
    m_tray->SetTipText(r.tip);
}

void CMainFrame::OnMinuteTimer()
{
    if (m_keepAlive.OnMinute(SettingsStore::Instance().Get(settings::StayConnected) != 0))
        StartKeepAlive();
}

void CMainFrame::SetTotals(quint64 sent, quint64 received)
{
    m_net->SetTotals(sent, received);
}

void CMainFrame::SetReading(const TotalsReading& reading)
{
    m_net->SetReading(reading);
}

void CMainFrame::SetUserIP(const QString& text)
{
    m_web->SetUserIP(text);
}

void CMainFrame::SetWebsiteIP(quint32 address, const QString& text)
{
    SetWebsite(IpAddr::V4(address), text);
}

void CMainFrame::SetWebsite(const IpAddr& address, const QString& text)
{
    // A new website's hop count comes back from the hop-count thread through
    // this window, which hands it to the panel.
    m_web->SetWebsite(address, text, [this](const IpAddr& website) {
        if (!m_hops)
            return;
        m_hops->PostHopCount(ToTraceAddress(website), this, [this](const TraceAddress& a, int hops) {
            m_web->SetHopCount(a.v6 ? IpAddr::V6(a.bytes) : IpAddr::V4(a.V4()), hops);
        });
    });
}

void CMainFrame::SetWebsiteRtt(std::optional<quint32> rtt)
{
    m_web->SetWebsiteRtt(rtt);
}

void CMainFrame::SetWebsiteName(const QString& name)
{
    m_web->SetWebsiteName(name);
}

void CMainFrame::DimWebsite()
{
    m_web->DimWebsite();
}

void CMainFrame::OnCommand(int commandId)
{
    switch (commandId) {
    case cmd::ID_OPTIONS: {
        CIpIgnoreList* list = AppIgnoreList();
        if (!list)
            list = m_ownIgnoreList.get();
        if (list)
            RunOptionsSheet(this, *list);
        // The General page may have changed how the website is chosen.
        ApplyWebsiteRule();
        return;
    }
    case cmd::ID_ABOUT:
        RunAboutSheet(this);
        return;
    case cmd::ID_ADD_IGNORE: {
        // The stored website, dim or not: a dim panel still shows it (as
        // Trace Route and Website Information act on it); only "no website
        // yet" (address 0) does nothing.
        const IpAddr address = m_web->WebsiteIp();
        if (address.IsZero())
            return;
        CIpIgnoreList* list = AppIgnoreList() ? AppIgnoreList() : m_ownIgnoreList.get();
        if (list && list->Add(address) == CIpIgnoreList::Outcome::Failed)
            MessageBox(list->LastError(), QString(), PromptButtons::Ok, PromptIcon::Warning);
        return;
    }
    case cmd::ID_TRACE_ROUTE: {
        const IpAddr website = m_web->WebsiteIp();
        if (website.IsZero())
            return;
        CTraceRouteDlg dialog(this, ToTraceAddress(website));
        dialog.exec();
        return;
    }
    case cmd::ID_SYNC_CLOCK:
        RunSyncClockCommand(this);
        return;
    case cmd::ID_WEBSITE_INFO: {
        QString host = m_web->WebsiteName();
        if (host == strings::Load(strings::IDS_NA))
            host.clear();
        // Modeless; it deletes itself when closed.
        new CWhoIsDlg(this, host, frameGeometry(), &RunWhoIsSheet);
        return;
    }
    case cmd::ID_CHANGE_SKIN: {
        const std::optional<QString> folder = CSkinFolderDlg::Browse(this);
        if (!folder)
            return;
        StoreSkinFolder(*folder);
        ReloadSkins();
        return;
    }
    case cmd::ID_REMOVE_SKIN:
        StoreSkinFolder(QString());
        ReloadSkins();
        return;
    case cmd::ID_HELP:
        if (!OpenHelp(2))
            MessageBox(QStringLiteral("The help page %1 could not be opened.").arg(HelpPagePath(2)),
                       QString(), PromptButtons::Ok, PromptIcon::Warning);
        return;
    case cmd::ID_SPEED_TEST:
        m_conn->RunSpeedTest();
        return;
    case cmd::ID_SHOW_REPORT:
        ShowClearpaceReport();
        return;
    case cmd::ID_EXIT:
        // Posted: the menu that chose it closes first.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    default:
        return;
    }
}

void CMainFrame::StoreSkinFolder(const QString& folder)
{
    // The application object stores it and re-creates the button font.
    if (CVantrelApp* app = CVantrelApp::Instance())
        app->SetSkinFolder(folder);
    else
        skin::StoreSkinFolder(folder);
}

void CMainFrame::ReloadSkins()
{
    m_top->ReloadSkin();
    m_net->ReloadSkin();
    m_conn->ReloadSkin();
    m_web->ReloadSkin();
    m_bottom->ReloadSkin();
}

void CMainFrame::ActivateFromSecondStart()
{
    RestoreFromTray();
}

void CMainFrame::RestoreFromTray()
{
    show();
    showNormal();
    raise();
    activateWindow();
}

void CMainFrame::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        m_top->update();
        m_conn->update();
        m_web->update();
        m_bottom->update();
    }
    QWidget::changeEvent(event);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (m_closing) {
        event->ignore();
        return;
    }
    m_closing = true;

    // No box from here on: a box still waiting for its answer gets the
    // cautious one now, so the worker that asked can take its stop request
    // within the wait, and a failure of the saves below (a full disk) goes to
    // standard error. A box opened inside the close would wait for a user who
    // asked for no save (a signal, Exit), and a second signal cannot end that
    // wait: the close is already under way.
    IPromptService& open = Prompt();
    SetPromptService(&g_closingPrompt);
    open.CancelAll();

    // 1. The placement, for the next start.
    StorePlacement();

    // 2-6. Stop the workers, kill the timers, one shared wait, a short pause.
    StopWorkers();

    event->accept();
    hide();
    // The event loop ends; the application object then destroys this window,
    // and with it the panels (which store their flags) and the tray icon.
    QCoreApplication::quit();
}

void CMainFrame::StorePlacement()
{
    // A Wayland window does not learn where it is (it reads 0, 0): the
    // placement stored under X stays for the next start there.
    if (IsNativeWayland())
        return;
    // In device pixels, as placements were stored before the monitor followed
    // the screen's scale: a stored placement means the same spot either way.
    ScreenArea area{QRect(), QRect(), 1};
    if (const QScreen* s = screen())
        area = {s->geometry(), s->availableGeometry(), s->devicePixelRatio()};
    WindowPlacement placement;
    placement.showCmd = isVisible() ? WindowPlacement::kShowNormal : WindowPlacement::kShowHide;
    placement.normal = QRect(ToDevicePixels(pos(), area),
                             QSize(static_cast<int>(std::lround(width() * area.scale)),
                                   static_cast<int>(std::lround(height() * area.scale))));
    SettingsStore::Instance().Set(settings::WinPos, placement.Encode());
}

void CMainFrame::StopWorkers()
{
    auto statsDone = std::make_shared<StopEvent>();
    if (m_stats)
        m_stats->PostStop(statsDone);
    else
        statsDone->Signal();
    auto hopsDone = std::make_shared<StopEvent>();
    if (m_hops)
        m_hops->PostStop(hopsDone);
    else
        hopsDone->Signal();
    auto contentDone = std::make_shared<StopEvent>();
    if (m_content)
        m_content->PostStop(contentDone);
    else
        contentDone->Signal();

    m_displayTimer.stop();
    m_minuteTimer.stop();

    StopEvent::WaitAll({statsDone, hopsDone, contentDone}, std::chrono::steady_clock::now() + kShutdownWait);
    PauseWithEvents(kShutdownPause);
}

}  // namespace vantrel
