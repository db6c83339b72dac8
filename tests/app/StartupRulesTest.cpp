#include "app/CVantrelApp.h"
#include "core/ServerAddress.h"
#include "core/SettingsStore.h"
#include "core/Strings.h"
#include "platform/Prompt.h"
#include "platform/Shell.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vantrel;

namespace {

constexpr std::uint32_t kDay = 86400;
constexpr std::uint32_t kNow = 1'800'000'000;  // 2027-01-15

struct RecordingPrompt : IPromptService {
    QStringList captions;
    PromptResult answer = PromptResult::No;
    PromptResult Show(const QString&, const QString& caption, PromptButtons, PromptIcon) override
    {
        captions << caption;
        return answer;
    }
};

struct RecordingShell : IShellService {
    QStringList urls;
    bool OpenUrl(const QString& url) override
    {
        urls << url;
        return true;
    }
    bool OpenLocalFile(const QString&) override { return false; }
};

// The start-up check as the application runs it, against the settings store:
// shown at the first start and when more than 30 whole days have passed, or
// when the clock went back; "LastTimeAsked" takes the time whenever it shows.
TEST(OptimizationAlert, ShownAfterMoreThanThirtyDaysAndStoresTheTime)
{
    RecordingPrompt prompt;
    RecordingShell shell;
    SetPromptService(&prompt);
    SetShellService(&shell);
    struct Case {
        const char* what;
        std::uint32_t last;
        bool shown;
    };
    const Case cases[] = {
        {"first start", 0, true},
        {"shown a moment ago", kNow - 10, false},
        {"30 days ago", kNow - 30 * kDay, false},
        {"30 days and 23 hours ago", kNow - 31 * kDay + 3600, false},
        {"31 days ago", kNow - 31 * kDay, true},
        {"a year ago", kNow - 365 * kDay, true},
        {"a day in the future (clock set back)", kNow + kDay, true},
        {"a year in the future", kNow + 365 * kDay, true},
    };
    SettingsStore& store = SettingsStore::Instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompt.captions.clear();
        ASSERT_TRUE(store.Set(settings::LastTimeAsked, static_cast<int>(c.last)));
        EXPECT_EQ(CVantrelApp::CheckOptimizationAlert(kNow), c.shown);
        EXPECT_EQ(prompt.captions,
                  c.shown ? QStringList{strings::Load(strings::IDS_OPTIMIZATION_CAPTION)} : QStringList{});
        EXPECT_EQ(static_cast<std::uint32_t>(store.Get(settings::LastTimeAsked)), c.shown ? kNow : c.last);
    }
    EXPECT_TRUE(shell.urls.isEmpty()) << "answered No: no page opens";

    // Yes opens the optimizer's page.
    prompt.answer = PromptResult::Yes;
    ASSERT_TRUE(store.Set(settings::LastTimeAsked, static_cast<int>(kNow - 40 * kDay)));
    EXPECT_TRUE(CVantrelApp::CheckOptimizationAlert(kNow));
    EXPECT_EQ(shell.urls, QStringList{strings::Load(strings::IDS_OPTIMIZER_URL)});
    SetPromptService(nullptr);
    SetShellService(nullptr);
}

TEST(Strings, TableAndServerAddress)
{
    EXPECT_EQ(strings::Load(strings::IDS_NO_IP), QStringLiteral("NO IP"));
    EXPECT_EQ(strings::Load(strings::IDS_NA), QStringLiteral("N/A"));
    EXPECT_EQ(strings::AppTitle(), QStringLiteral("Vantrel"));
    EXPECT_TRUE(strings::Load(999).isEmpty());

    qputenv("VANTREL_CONTENT_URL", "http://127.0.0.1:8080/");
    EXPECT_EQ(strings::Load(strings::IDS_VERSION_URL),
              QStringLiteral("http://127.0.0.1:8080/vantrel.ver"));
    EXPECT_EQ(ContentUrl(QStringLiteral("/x")), QStringLiteral("http://127.0.0.1:8080/x"));
    qunsetenv("VANTREL_CONTENT_URL");
    EXPECT_EQ(strings::Load(strings::IDS_OPTIMIZER_URL),
              QString::fromLatin1(kDefaultContentServer) + QStringLiteral("/sv_info.html"));
    EXPECT_EQ(CustomerNumber(), 0);
}

}  // namespace
