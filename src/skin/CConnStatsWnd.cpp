#include "skin/CConnStatsWnd.h"

#include "core/Strings.h"
#include "skin/SkinMenu.h"
#include "core/ClearpaceRate.h"

#include <QPainter>
#include <QPointer>

namespace vantrel {
namespace {

CConnStatsWnd::SpeedTestRunner g_runner;
CConnStatsWnd::ResultRecorder g_recorder;

}  // namespace

CConnStatsWnd::CConnStatsWnd()
    : CSkinWnd(skin::IDB_CONNECTION, QStringLiteral("vt_connection.bmp"))
    , m_textColor(GetSkinColor(skin::kText))
{
    EnableMinimize(settings::MinConnStats);
    LoadSkinBitmap(&m_testStrip, QStringLiteral("vt_clearpace.bmp"), skin::IDB_CLEARPACE);
}

bool CConnStatsWnd::OnCreate()
{
    if (!CSkinWnd::OnCreate())
        return false;
    m_testButton.Create(this, cmd::ID_SPEED_TEST, 13, 27, &m_testStrip, &m_testGeometry);
    connect(&m_testButton, &CSkinButton::commandSent, this, &CConnStatsWnd::OnCommand);
    return true;
}

void CConnStatsWnd::SetConnectSpeed(std::uint64_t bitsPerSecond)
{
    if (bitsPerSecond == m_connectSpeed)
        return;
    m_connectSpeed = bitsPerSecond;
    update(kConnectSpeedRect);
}

QString CConnStatsWnd::TestResultText() const
{
    if (m_lastResult == 0)
        return strings::Load(strings::IDS_RUN_TEST);
    return skin::FormatKilo(m_lastResult * 8, false) + QStringLiteral(" kb");
}

QString CConnStatsWnd::ConnectSpeedText() const
{
    if (m_connectSpeed == 0)
        return strings::Load(strings::IDS_NA);
    return skin::FormatKilo(m_connectSpeed, true) + QStringLiteral(" Kb");
}

void CConnStatsWnd::PaintContents(QPainter& p)
{
    p.setFont(PanelFont());
    p.setPen(ToQColor(m_textColor));
    DrawFieldText(p, kTestResultRect, TestResultText(), Qt::AlignHCenter);
    DrawFieldText(p, kConnectSpeedRect, ConnectSpeedText(), Qt::AlignHCenter);
}

void CConnStatsWnd::SetSpeedTestHooks(SpeedTestRunner runner, ResultRecorder recorder)
{
    g_runner = std::move(runner);
    g_recorder = std::move(recorder);
}

void CConnStatsWnd::RunSpeedTest()
{
    if (!g_runner) {
        // The speed test is not part of this program yet: the main window
        // gets the command.
        PostCommand(cmd::ID_SPEED_TEST);
        return;
    }
    const QPointer<CConnStatsWnd> self(this);
    const SpeedTestOutcome outcome = g_runner(this);
    if (self)
        ApplySpeedTestOutcome(outcome);
}

void CConnStatsWnd::ApplySpeedTestOutcome(const SpeedTestOutcome& outcome)
{
    if (!outcome.ok)
        return;
    m_lastResult = ClearpaceRate(outcome.bytes, outcome.startTick, outcome.endTick);
    if (g_recorder && m_lastResult != 0)
        g_recorder(m_lastResult * 8);
    update(kTestResultRect);
}

void CConnStatsWnd::ReloadSkin()
{
    LoadSkinBitmap(&m_testStrip, QStringLiteral("vt_clearpace.bmp"), skin::IDB_CLEARPACE);
    ReloadBaseBitmaps();
    m_textColor = GetSkinColor(skin::kText);
    update();
    m_testButton.update();
}

void CConnStatsWnd::OnCommand(int commandId)
{
    if (commandId == cmd::ID_SPEED_TEST)
        RunSpeedTest();
    else
        CSkinWnd::OnCommand(commandId);
}

}  // namespace vantrel
