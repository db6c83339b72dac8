/*
 * The connection panel draws two figures: the last speed-test result and the dial-up connect
 * speed, each fitted to its field. The test button's command reaches RunSpeedTest, which calls a
 * process-wide runner hook and turns the outcome into a bytes-per-second result. The result is
 * stored in bytes but shown, recorded and put in tooltips as bits, times 8. Without a runner the
 * command is passed on instead.
 */
#include "skin/CConnStatsWnd.h"

#include "core/Strings.h"
#include "skin/SkinMenu.h"
#include "core/ClearpaceRate.h"

#include <QLocale>
#include <QPainter>
#include <QPointer>

namespace vantrel {
namespace {

// Shared by every panel and empty until SetSpeedTestHooks fills them; an empty runner makes
// RunSpeedTest post the command on.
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
    // An unchanged speed causes no repaint, and a changed one repaints only its own field.
    if (bitsPerSecond == m_connectSpeed)
        return;
    m_connectSpeed = bitsPerSecond;
    update(kConnectSpeedRect);
}

QString CConnStatsWnd::TestResultText() const
{
    // 0 means no test has finished in this run, so the button's prompt is shown instead of a
    // figure.
    if (m_lastResult == 0)
        return strings::Load(strings::IDS_RUN_TEST);
    // The result in bits per second as kb (1024 bits per second), like the
    // rate field of the statistics panel.
    return FitFigure(m_lastResult * 8, skin::kRateUnits, kTestResultRect);
}

QString CConnStatsWnd::ConnectSpeedText() const
{
    if (m_connectSpeed == 0)
        return strings::Load(strings::IDS_NA);
    // Kb here are 1000 bits per second: a modem's 28,800 bits per second
    // read as the 28.8 it is sold as.
    return FitFigure(m_connectSpeed, skin::kConnectSpeedUnits, kConnectSpeedRect);
}

CSkinWnd::FieldTip CConnStatsWnd::FieldToolTipAt(const QPoint& position) const
{
    const QLocale locale;
    // The exact figure with the locale's digit grouping, e.g. 28800 becomes "28,800" in an English
    // locale.
    const auto tip = [&](std::uint64_t bitsPerSecond, const QRect& field) {
        const QString exact = locale.toString(qulonglong(bitsPerSecond));
        return FieldTip{QString::fromLatin1(strings::kExactBitsPerSecond).arg(exact), field};
    };
    // Only over a figure: "<= Run Test" and "N/A" say all there is.
    if (kTestResultRect.contains(position) && m_lastResult != 0)
        return tip(m_lastResult * 8, kTestResultRect);
    if (kConnectSpeedRect.contains(position) && m_connectSpeed != 0)
        return tip(m_connectSpeed, kConnectSpeedRect);
    // An empty tip everywhere else.
    return {};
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
    // The runner shows a modal dialog, during which the panel may be destroyed; the QPointer
    // becomes null then and the outcome is dropped.
    const QPointer<CConnStatsWnd> self(this);
    const SpeedTestOutcome outcome = g_runner(this);
    if (self)
        ApplySpeedTestOutcome(outcome);
}

void CConnStatsWnd::ApplySpeedTestOutcome(const SpeedTestOutcome& outcome)
{
    // A cancelled test keeps the previous result on screen.
    if (!outcome.ok)
        return;
    m_lastResult = ClearpaceRate(outcome.bytes, outcome.startTick, outcome.endTick);
    // A zero rate is shown but not recorded.
    if (g_recorder && m_lastResult != 0)
        g_recorder(m_lastResult * 8);
    update(kTestResultRect);
}

void CConnStatsWnd::ReloadSkin()
{
    LoadSkinBitmap(&m_testStrip, QStringLiteral("vt_clearpace.bmp"), skin::IDB_CLEARPACE);
    ReloadBaseBitmaps();
    // The text colour can differ between skins, so it is read again.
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
