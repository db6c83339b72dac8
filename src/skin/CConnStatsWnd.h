#pragma once
// The connection panel: the result of the last speed test of this run beside
// the button that starts one, and the connect speed of a dial-up connection.
#include "skin/CSkinWnd.h"

#include <QRect>

#include <cstdint>
#include <functional>
#include <optional>

namespace vantrel {

// What a finished speed-test dialog reports.
struct SpeedTestOutcome {
    bool ok = false;              // OK; false: cancelled
    std::uint64_t bytes = 0;      // bytes received
    std::uint32_t startTick = 0;  // ms tick counts of the download's start and end;
    std::uint32_t endTick = 0;    // 0 when not recorded
};

class CConnStatsWnd : public CSkinWnd {
    Q_OBJECT
public:
    static constexpr int kControlId = 114;
    static constexpr QRect kTestResultRect{103, 31, 66, 12};
    static constexpr QRect kConnectSpeedRect{103, 48, 66, 12};

    // Runs the speed-test dialog modally over `parent` and reports its outcome.
    using SpeedTestRunner = std::function<SpeedTestOutcome(QWidget* parent)>;
    // Records a result in bits per second in the results history (0 is ignored).
    using ResultRecorder = std::function<void(std::uint64_t bitsPerSecond)>;

    CConnStatsWnd();

    // Bits per second of the dial-up connection; 0 when there is none.
    void SetConnectSpeed(std::uint64_t bitsPerSecond);
    std::uint64_t ConnectSpeed() const { return m_connectSpeed; }
    // Bytes per second of the last test of this run; 0 before the first.
    std::uint64_t LastTestResult() const { return m_lastResult; }

    // The speed test (command 106). Without a runner the command goes to the
    // main window as a commandRequested(106).
    static void SetSpeedTestHooks(SpeedTestRunner runner, ResultRecorder recorder);
    void RunSpeedTest();
    // Turns a dialog's outcome into the shown result: nothing for a cancelled
    // test; bytes / seconds, where seconds are (end - start) / 1000 when both
    // ticks are recorded and 10 otherwise.
    void ApplySpeedTestOutcome(const SpeedTestOutcome& outcome);

    // The two fields' texts, as they fit their fields in the panel font
    // (skin::FitFieldText).
    QString TestResultText() const;
    QString ConnectSpeedText() const;
    // Over a figure: its exact bits per second.
    FieldTip FieldToolTipAt(const QPoint& position) const override;

    void ReloadSkin() override;
    void OnCommand(int commandId) override;

protected:
    bool OnCreate() override;
    void PaintContents(QPainter& painter) override;

private:
    CSkinButton m_testButton;
    SkinButtonGeometry m_testGeometry = SkinButtonGeometry::Column(0, 75, 17);
    QImage m_testStrip;
    ColorRef m_textColor;
    std::uint64_t m_lastResult = 0;    // bytes per second
    std::uint64_t m_connectSpeed = 0;  // bits per second
};

}  // namespace vantrel
