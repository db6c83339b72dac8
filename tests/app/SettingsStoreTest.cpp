#include "core/SettingsStore.h"
#include "QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace vantrel;

namespace {

// Each test gets a store of its own under the test's XDG_CONFIG_HOME (QSettings
// reads that folder once per process, so the file name differs instead).
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_app = QStringLiteral("Vantrel-") +
                QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QFile::remove(Open()->FileName());
        m_store = Open();
    }
    std::unique_ptr<SettingsStore> Open() const
    {
        return std::make_unique<SettingsStore>(QStringLiteral("Orvell Software"), m_app);
    }
    QString m_app;
    std::unique_ptr<SettingsStore> m_store;
};

TEST_F(SettingsStoreTest, AbsentValuesYieldTheirDefaults)
{
    EXPECT_EQ(m_store->Get(settings::KeepOnTop), 1);
    EXPECT_EQ(m_store->Get(settings::StartCount), 1);
    EXPECT_EQ(m_store->Get(settings::ProxyPort), 80);
    EXPECT_EQ(m_store->Get(settings::ToolTip), 0);
    EXPECT_EQ(m_store->Get(settings::SkinFolder), QString());
    EXPECT_FALSE(m_store->Get(settings::TimeServer).isEmpty());
    EXPECT_FALSE(m_store->Get(settings::WhoIs).isEmpty());
    EXPECT_TRUE(m_store->Get(settings::ClearpaceLoc).endsWith(QStringLiteral("/sv_test.dat")));
    EXPECT_FALSE(m_store->Get(settings::WinPos).has_value());
}

TEST_F(SettingsStoreTest, ValuesComeBackWholeAndLieInTheNativeFile)
{
    QByteArray placement(44, '\0');
    for (int i = 0; i < 44; ++i)
        placement[i] = static_cast<char>(i * 7 + 200);  // every byte value class, NULs included
    ASSERT_TRUE(m_store->Set(settings::WinPos, placement));
    ASSERT_TRUE(m_store->Set(settings::ToolTip, 2));
    ASSERT_TRUE(m_store->Set(settings::ProxyAddress, QStringLiteral("proxy.example, port 8080")));
    ASSERT_TRUE(m_store->Set(settings::LastTimeAsked, static_cast<int>(0xF0000000u)));
    ASSERT_TRUE(m_store->SetMessageShown(17, 1));

    // A second store over the same file (another process would be the same).
    auto reopened = Open();
    SettingsStore& again = *reopened;
    EXPECT_EQ(again.Get(settings::WinPos).value(), placement);
    EXPECT_EQ(again.Get(settings::ToolTip), 2);
    EXPECT_EQ(again.Get(settings::ProxyAddress), QStringLiteral("proxy.example, port 8080"));
    EXPECT_EQ(static_cast<unsigned>(again.Get(settings::LastTimeAsked)), 0xF0000000u);
    EXPECT_EQ(again.GetMessageShown(17), 1);
    EXPECT_EQ(again.GetMessageShown(18), 0);
    EXPECT_EQ(again.GetProfileInt(QStringLiteral("Messages"), QStringLiteral("17"), 0), 1);

    EXPECT_EQ(QFileInfo(again.FileName()).absoluteFilePath(),
              QDir(qEnvironmentVariable("XDG_CONFIG_HOME"))
                  .absoluteFilePath(QStringLiteral("Orvell Software/") + m_app +
                                    QStringLiteral(".conf")));
    EXPECT_TRUE(QFileInfo::exists(again.FileName()));
}

TEST_F(SettingsStoreTest, UnreadableIntegerYieldsDefault)
{
    m_store->WriteProfileString(QStringLiteral("Settings"), QStringLiteral("KeepOnTop"),
                                QStringLiteral("not a number"));
    EXPECT_EQ(m_store->Get(settings::KeepOnTop), 1);
}

TEST_F(SettingsStoreTest, ConcurrentWritersAndReadersLoseNothing)
{
    constexpr int kPerThread = 200;
    std::vector<std::thread> threads;
    std::atomic<int> wrongReads{0}, ownMissing{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const QString entry = QStringLiteral("t%1_%2").arg(t).arg(i);
                m_store->WriteProfileInt(QStringLiteral("Stress"), entry, t * 1000 + i);
                // A thread sees its own write at once...
                if (m_store->GetProfileInt(QStringLiteral("Stress"), entry, -1) != t * 1000 + i)
                    ++ownMissing;
                // ...and another thread's entry, which may be written right
                // now, either not yet (-1) or whole, never something else.
                const int other = (t + 1) % 4;
                const int read = m_store->GetProfileInt(
                    QStringLiteral("Stress"), QStringLiteral("t%1_%2").arg(other).arg(i), -1);
                if (read != -1 && read != other * 1000 + i)
                    ++wrongReads;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(ownMissing.load(), 0);
    EXPECT_EQ(wrongReads.load(), 0);
    auto reopened = Open();
    SettingsStore& again = *reopened;
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < kPerThread; ++i) {
            ASSERT_EQ(again.GetProfileInt(QStringLiteral("Stress"),
                                          QStringLiteral("t%1_%2").arg(t).arg(i), -1),
                      t * 1000 + i);
        }
    }
}

}  // namespace
