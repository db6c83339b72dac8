#pragma once
// Recording stand-ins for the prompt service and the clock setter, installed
// for the scope of a test. Both may be called from worker threads.
#include "platform/Prompt.h"
#include "tools/timesync/ClockSetter.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace vantrel::test {

class RecordingPrompt final : public IPromptService {
public:
    struct Box {
        QString text;
        PromptIcon icon;
        PromptButtons buttons;
    };
    // `yesNo`: the answer to a question with Yes and No.
    explicit RecordingPrompt(PromptResult yesNo = PromptResult::No) : m_yesNo(yesNo)
    {
        SetPromptService(this);
    }
    ~RecordingPrompt() override { SetPromptService(nullptr); }

    PromptResult Show(const QString& text, const QString&, PromptButtons buttons, PromptIcon icon) override
    {
        const std::lock_guard lock(m_mutex);
        m_boxes.push_back({text, icon, buttons});
        return buttons == PromptButtons::YesNo ? m_yesNo : PromptResult::Ok;
    }
    std::vector<Box> Boxes() const
    {
        const std::lock_guard lock(m_mutex);
        return m_boxes;
    }
    QStringList Texts() const
    {
        QStringList texts;
        for (const Box& b : Boxes())
            texts.append(b.text);
        return texts;
    }

private:
    PromptResult m_yesNo;
    mutable std::mutex m_mutex;
    std::vector<Box> m_boxes;
};

class RecordingClockSetter final : public IClockSetter {
public:
    explicit RecordingClockSetter(ClockSetResult answer = {}) : m_answer(std::move(answer))
    {
        m_previous = SetClockSetter(this);
    }
    ~RecordingClockSetter() override { SetClockSetter(m_previous); }

    ClockSetResult SetSystemTime(const SystemTime& utc, bool interactive) override
    {
        const std::lock_guard lock(m_mutex);
        m_calls.push_back(utc);
        m_interactive.push_back(interactive);
        return m_answer;
    }
    std::vector<SystemTime> Calls() const
    {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Whether each call let the user be asked for a password.
    std::vector<bool> Interactive() const
    {
        const std::lock_guard lock(m_mutex);
        return m_interactive;
    }

private:
    IClockSetter* m_previous = nullptr;
    mutable std::mutex m_mutex;
    ClockSetResult m_answer;
    std::vector<SystemTime> m_calls;
    std::vector<bool> m_interactive;
};

// Under every recorder, for the whole test program: the machine's clock is
// never within reach, even of a worker that outlives its test's recorder
// (the tests run as root, where clock_settime would work).
class NeverSetTheClock final : public IClockSetter {
public:
    ClockSetResult SetSystemTime(const SystemTime&, bool) override
    {
        ADD_FAILURE() << "the clock setter was called outside a recording setter's scope";
        return {ClockSetStatus::Refused, QStringLiteral("not in a test")};
    }
};

class ClockGuardEnvironment : public ::testing::Environment {
public:
    void SetUp() override { SetClockSetter(&m_never); }
    void TearDown() override { SetClockSetter(nullptr); }

private:
    NeverSetTheClock m_never;
};

inline ::testing::Environment* const g_clockGuard =
    ::testing::AddGlobalTestEnvironment(new ClockGuardEnvironment);

}  // namespace vantrel::test
