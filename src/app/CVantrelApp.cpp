#include "app/CVantrelApp.h"

#include "app/CMainFrame.h"
#include "app/Commands.h"
#include "core/FontRules.h"
#include "app/OptimizationAlert.h"
#include "core/SettingsStore.h"
#include "options/StartupShortcut.h"
#include "core/Strings.h"
#include "platform/GuiPrompt.h"
#include "platform/Prompt.h"
#include "platform/Shell.h"
#include "platform/TerminationSignals.h"
#include "skin/SkinModel.h"

#include <QApplication>

#include <chrono>
#include <cstdio>

namespace vantrel {
namespace {

CVantrelApp* g_app = nullptr;

}  // namespace

CVantrelApp::CVantrelApp(int& argc, char** argv)
    : m_qapp(std::make_unique<QApplication>(argc, argv))
{
    g_app = this;
    SetPanelFonts(this);
    QApplication::setApplicationName(strings::AppTitle());
    SetDefaultPromptCaption(strings::AppTitle());
    QApplication::setOrganizationName(QStringLiteral("Orvell Software"));
    QApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION));
    // The monitor lives in the tray when hidden: closing its last visible
    // window must not end the program; only Exit and the close button do.
    QApplication::setQuitOnLastWindowClosed(false);
}

CVantrelApp::~CVantrelApp()
{
    m_mainWindow.reset();
    SetPromptService(nullptr);
    m_prompt.reset();
    SetPanelFonts(nullptr);
    g_app = nullptr;
}

CVantrelApp* CVantrelApp::Instance()
{
    return g_app;
}

bool CVantrelApp::InitInstance()
{
    // 1. One monitor per user and display: a second start on the same display
    // brings the first forward.
    m_instance = new SingleInstance(
        SingleInstance::DefaultName(SingleInstance::DisplayKey(
            QGuiApplication::platformName(), qEnvironmentVariable("DISPLAY"),
            qEnvironmentVariable("WAYLAND_DISPLAY"))),
        this);
    switch (m_instance->Start()) {
    case SingleInstance::Role::Secondary:
        m_startExitCode = 0;
        return false;
    case SingleInstance::Role::OtherUser:
        // Someone else holds our name, perhaps to keep the monitor from
        // starting: that is no monitor of ours, so this one runs, without the
        // one-instance guard.
        std::fprintf(stderr,
                     "vantrel: the single-instance name \"%s\" is taken by another user "
                     "(uid %lu); starting anyway\n",
                     qPrintable(m_instance->Name()),
                     static_cast<unsigned long>(m_instance->OtherUid()));
        break;
    case SingleInstance::Role::Failed:
        // Neither listening nor reaching a running monitor worked; running
        // anyway is better than not running at all.
        qWarning("vantrel: single-instance check failed; starting anyway");
        break;
    case SingleInstance::Role::Primary:
        break;
    }
    // The socket is served from here on, also inside the optimization alert's
    // box: a request that comes before the window exists is kept for it.
    connect(m_instance, &SingleInstance::activationRequested, this,
            &CVantrelApp::OnActivationRequested);

    // Message boxes from here on go through the GUI's prompt service.
    m_prompt = std::make_unique<GuiPrompt>();
    SetPromptService(m_prompt.get());

    // A logout, Ctrl+C or a closed terminal closes the monitor as Exit does.
    m_signals = new TerminationSignals(this);
    connect(m_signals, &TerminationSignals::requested, this, &CVantrelApp::OnTerminationSignal);

    // 5. The settings store: QSettings needs no set-up beyond the names above.
    // 6. The optimization alert.
    const auto now = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count());
    CheckOptimizationAlert(now);
    if (m_quitRequested)
        return false;  // a signal during the alert: nothing to store yet

    // 7. Fonts.
    CreateFonts();

    // 8. The IP ignore list: a missing or damaged file gives an empty list;
    // the file is rewritten at the next change. Changes that vantrelctl makes
    // while the monitor runs are taken up.
    m_ignoreList.Load();
    m_ignoreWatcher = std::make_unique<IgnoreListWatcher>(m_ignoreList);

    // 9. The main window: it sizes, places and shows itself.
    m_mainWindow = std::make_unique<CMainFrame>();
    if (!m_mainWindow->Create()) {
        m_startExitCode = 1;
        return false;
    }
    if (m_activationPending) {
        m_activationPending = false;
        m_mainWindow->ActivateFromSecondStart();
    }
    return true;
}

void CVantrelApp::OnActivationRequested()
{
    if (m_mainWindow && m_mainWindow->IsCreated())
        m_mainWindow->ActivateFromSecondStart();
    else
        m_activationPending = true;
}

void CVantrelApp::OnTerminationSignal(int signalNumber)
{
    if (m_mainWindow && m_mainWindow->IsCreated()) {
        // The same close as the menu's Exit: placement, workers, bounded wait.
        m_mainWindow->OnCommand(cmd::ID_EXIT);
        return;
    }
    // Before the window exists (the optimization alert is up): the alert is
    // answered No and the start ends with status 0.
    qInfo("vantrel: signal %d during start-up; ending", signalNumber);
    m_quitRequested = true;
    if (m_prompt)
        m_prompt->CancelAll();
}

int CVantrelApp::Run()
{
    return QApplication::exec();
}

bool CVantrelApp::ShowOptimizationAlert(std::uint32_t days)
{
    if (days <= 30)
        return false;
    const PromptResult answer = MessageBox(strings::Load(strings::IDS_OPTIMIZATION_ALERT),
                                           strings::Load(strings::IDS_OPTIMIZATION_CAPTION),
                                           PromptButtons::YesNo, PromptIcon::Warning);
    if (answer == PromptResult::Yes)
        Shell().OpenUrl(strings::Load(strings::IDS_OPTIMIZER_URL));
    return true;
}

bool CVantrelApp::CheckOptimizationAlert(std::uint32_t now)
{
    SettingsStore& store = SettingsStore::Instance();
    const auto last = static_cast<std::uint32_t>(store.Get(settings::LastTimeAsked));
    const AlertDecision d = DecideOptimizationAlert(now, last);
    if (last == 0) {
        // First start: the time is stored before the alert is shown.
        store.Set(settings::LastTimeAsked, static_cast<int>(now));
        return ShowOptimizationAlert(d.days);
    }
    const bool shown = ShowOptimizationAlert(d.days);
    if (shown)
        store.Set(settings::LastTimeAsked, static_cast<int>(now));
    return shown;
}

void CVantrelApp::GetStartupShortcutPath(QString& path)
{
    const QString found = vantrel::GetStartupShortcutPath();
    if (!found.isEmpty())
        path = found;
}

void CVantrelApp::CreateStartupShortcut(const QString& path)
{
    vantrel::CreateStartupShortcut(path, QCoreApplication::applicationFilePath());
}

void CVantrelApp::CreateFonts()
{
    const ScreenDpi dpi = PrimaryScreenDpi();
    m_panelFont = MakePanelFont(dpi);
    CreateButtonFont();
}

QString CVantrelApp::GetSkinFolder() const
{
    return skin::GetSkinFolder();
}

void CVantrelApp::SetSkinFolder(const QString& folder)
{
    skin::StoreSkinFolder(folder);
    CreateButtonFont();
}

void CVantrelApp::CreateButtonFont()
{
    m_buttonFont = skin::MakeButtonFont(skin::ReadButtonFontSpec(skin::GetSkinFolder(),
                                                                 PrimaryScreenDpi()));
}

QString CVantrelApp::FormatKilo(std::uint64_t value, bool decimal)
{
    return skin::FormatKilo(value, decimal);
}

}  // namespace vantrel
