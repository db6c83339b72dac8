// The monitor's prompt service: a worker's box leaves the monitor usable and
// returns the user's answer; a close answers every waiting box at once, a
// worker's and the GUI thread's alike, and any later prompt without asking.
#include "platform/GuiPrompt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace {

using vantrel::GuiPrompt;
using vantrel::PromptButtons;
using vantrel::PromptIcon;
using vantrel::PromptResult;

constexpr int kPatienceMs = 10000;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "gui_prompt_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing Qt down among the static destructors after
    // main() has returned crashes.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The visible message boxes, polling the GUI thread's events meanwhile until
// `count` are up (or the patience runs out).
QList<QMessageBox*> WaitForBoxes(int count)
{
    QElapsedTimer t;
    t.start();
    QList<QMessageBox*> boxes;
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        boxes.clear();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                boxes.push_back(box);
        }
    } while (boxes.size() < count && t.elapsed() < kPatienceMs);
    return boxes;
}

// Runs the event loop until `done` holds.
bool PumpUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < kPatienceMs)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(GuiPrompt, WorkersBoxIsNotModalAndReturnsTheUsersAnswer)
{
    App();
    // The program hands the prompt its title at start; an empty caption shows it.
    vantrel::SetDefaultPromptCaption(QStringLiteral("Vantrel"));
    GuiPrompt prompt;
    std::atomic<bool> answered{false};
    std::optional<PromptResult> result;
    std::thread worker([&] {
        result = prompt.Show(QStringLiteral("SNMP Error"), {}, PromptButtons::YesNo,
                             PromptIcon::Warning);
        answered = true;
    });
    const QList<QMessageBox*> boxes = WaitForBoxes(1);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first()->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(boxes.first()->text(), QStringLiteral("SNMP Error"));
    EXPECT_EQ(boxes.first()->windowTitle(), QStringLiteral("Vantrel"));
    EXPECT_FALSE(answered);
    boxes.first()->button(QMessageBox::Yes)->click();
    EXPECT_TRUE(PumpUntil([&] { return answered.load(); }));
    worker.join();
    EXPECT_EQ(result, PromptResult::Yes);
}

TEST(GuiPrompt, InsideAModalDialogTheBoxGoesOnTopOfIt)
{
    App();
    GuiPrompt prompt;
    QDialog dialog;
    std::optional<PromptResult> result;
    QTimer::singleShot(0, &dialog, [&] {
        // Runs inside the prompt's own wait, once its box is up. A box that
        // is not modal would be blocked by the dialog, and no one could
        // answer it.
        QTimer::singleShot(0, &dialog, [&] {
            const QList<QMessageBox*> boxes = WaitForBoxes(1);
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_EQ(boxes.first()->windowModality(), Qt::ApplicationModal);
            boxes.first()->button(QMessageBox::Ok)->click();
        });
        result = prompt.Show(QStringLiteral("inside"), {}, PromptButtons::OkCancel, PromptIcon::None);
        dialog.accept();
    });
    dialog.exec();
    EXPECT_EQ(result, PromptResult::Ok);
}

TEST(GuiPrompt, CancelAllAnswersEveryWaitingCallerAndLaterOnesAtOnce)
{
    App();
    GuiPrompt prompt;
    std::atomic<bool> workerDone{false};
    std::optional<PromptResult> workerResult;
    std::thread worker([&] {
        workerResult = prompt.Show(QStringLiteral("from a worker"), {}, PromptButtons::YesNo,
                                   PromptIcon::None);
        workerDone = true;
    });
    ASSERT_EQ(WaitForBoxes(1).size(), 1);

    // A prompt of the GUI thread waits in its own loop; the close comes from
    // inside that loop, as a click on Exit would.
    std::optional<PromptResult> guiResult;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            EXPECT_EQ(WaitForBoxes(2).size(), 2);
            prompt.CancelAll();
        });
        guiResult = prompt.Show(QStringLiteral("from the GUI"), {}, PromptButtons::OkCancel,
                                PromptIcon::None);
    });
    EXPECT_TRUE(PumpUntil([&] { return guiResult.has_value() && workerDone.load(); }));
    worker.join();
    EXPECT_EQ(workerResult, PromptResult::No);
    EXPECT_EQ(guiResult, PromptResult::Cancel);
    EXPECT_TRUE(PumpUntil([] { return WaitForBoxes(0).isEmpty(); }));

    // From now on: the cautious answer without a box.
    EXPECT_EQ(prompt.Show(QStringLiteral("late"), {}, PromptButtons::YesNo, PromptIcon::None),
              PromptResult::No);
    EXPECT_EQ(prompt.OpenBoxes(), 0);
}

TEST(GuiPrompt, DestroyingTheServiceReleasesAWaitingWorker)
{
    App();
    auto prompt = std::make_unique<GuiPrompt>();
    std::atomic<bool> done{false};
    std::optional<PromptResult> result;
    std::thread worker([&] {
        result = prompt->Show(QStringLiteral("never answered"), {}, PromptButtons::Ok,
                              PromptIcon::None);
        done = true;
    });
    ASSERT_EQ(WaitForBoxes(1).size(), 1);
    prompt.reset();
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(result, PromptResult::Ok);
}

}  // namespace
