/*
 * Tests the per-user settings store: defaults for absent values, values that come back whole from
 * its native INI file, changes made by other programs, and files it cannot read or write.
 * SettingsStoreTest gives each test its own file by naming the application after the test.
 * SettingsProblemTest adds a prompt service that records every report, so a test can check that
 * one problem gives exactly one report naming the file and the cause. The last tests compare the
 * file byte for byte with what QSettings writes, and run four threads over one store.
 */
#include "core/SettingsStore.h"
#include "HostileFiles.h"
#include "QtPrinters.h"
#include "platform/Prompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantrel;

namespace {

// Each test gets a store of its own under the test's XDG_CONFIG_HOME (QSettings
// reads that folder once per process, so the file name differs instead).
class SettingsStoreTest : public ::testing::Test {
protected:
    // Learns the file name from a throwaway store and removes that file before opening the store
    // under test, so m_store always starts with no file, whatever an earlier run left.
    void SetUp() override
    {
        // For the test AbsentValuesYieldTheirDefaults the application is
        // "Vantrel-AbsentValuesYieldTheirDefaults", and so the file is that name plus ".conf" in
        // the organisation folder.
        m_app = QStringLiteral("Vantrel-") +
                QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QFile::remove(Open()->FileName());
        m_store = Open();
    }
    // Each call makes a new store over the same organisation and application, so it reaches the
    // same file as m_store; tests use it as a second reader.
    std::unique_ptr<SettingsStore> Open() const
    {
        return std::make_unique<SettingsStore>(QStringLiteral("Orvell Software"), m_app);
    }
    QString m_app;
    std::unique_ptr<SettingsStore> m_store;
};

TEST_F(SettingsStoreTest, AbsentValuesYieldTheirDefaults)
{
    // Nothing has been written yet, so each Get returns the setting's default; WinPos has no
    // default at all and stays empty.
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
    // The bytes are i*7+200 modulo 256: i=0 gives 200, and i=8 gives 256, which wraps to 0, so the
    // value holds both high bytes and NULs.
    QByteArray placement(44, '\0');
    for (int i = 0; i < 44; ++i)
        placement[i] = static_cast<char>(i * 7 + 200);  // every byte value class, NULs included
    ASSERT_TRUE(m_store->Set(settings::WinPos, placement));
    ASSERT_TRUE(m_store->Set(settings::ToolTip, 2));
    ASSERT_TRUE(m_store->Set(settings::ProxyAddress, QStringLiteral("proxy.example, port 8080")));
    // 0xF0000000 does not fit an int, so it is stored as a negative int; reading it back as
    // unsigned at the check below shows that the top bit survives.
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

    // The file must be the one QSettings itself would use: "<organisation>/<application>.conf"
    // under XDG_CONFIG_HOME.
    EXPECT_EQ(QFileInfo(again.FileName()).absoluteFilePath(),
              QDir(qEnvironmentVariable("XDG_CONFIG_HOME"))
                  .absoluteFilePath(QStringLiteral("Orvell Software/") + m_app +
                                    QStringLiteral(".conf")));
    EXPECT_TRUE(QFileInfo::exists(again.FileName()));
}

TEST_F(SettingsStoreTest, UnreadableIntegerYieldsDefault)
{
    // Writes text where the store expects an integer; Get must then fall back to the default, 1,
    // and must not return 0.
    m_store->WriteProfileString(QStringLiteral("Settings"), QStringLiteral("KeepOnTop"),
                                QStringLiteral("not a number"));
    EXPECT_EQ(m_store->Get(settings::KeepOnTop), 1);
}

// Returns an empty array when the file cannot be opened, so a missing file reads the same as an
// empty one.
QByteArray FileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the file as a text editor saves: a new file renamed over the old.
void EditFile(const QString& path, const QByteArray& text)
{
    // The new file sits beside the target, so the rename below stays on one filesystem and
    // replaces the file in a single step.
    QFile f(path + QStringLiteral(".edit"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    ASSERT_EQ(::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(path).constData()), 0);
}

TEST_F(SettingsStoreTest, SeesChangesMadeByAnotherProgramWithoutAWriteOfItsOwn)
{
    // The store's own write makes the file exist, which gives the three kinds of outside change
    // below something to act on.
    ASSERT_TRUE(m_store->Set(settings::KeepOnTop, 0));
    EXPECT_EQ(m_store->Get(settings::ToolTip), 0);
    const QString path = m_store->FileName();

    // Saved over by an editor (a new inode) ...
    EditFile(path, "[Settings]\nKeepOnTop=0\nToolTip=2\n");
    EXPECT_EQ(m_store->Get(settings::ToolTip), 2);
    // ... changed in place, ...
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The same inode, rewritten in place: the store has to notice the new contents, not only a
        // new inode.
        f.write("[Settings]\nKeepOnTop=0\nToolTip=1\nStayConnected=1\n");
    }
    EXPECT_EQ(m_store->Get(settings::ToolTip), 1);
    EXPECT_EQ(m_store->Get(settings::StayConnected), 1);
    // ... and removed: the defaults again.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(m_store->Get(settings::ToolTip), 0);
    EXPECT_EQ(m_store->Get(settings::KeepOnTop), 1);
    // A write after all that starts from the file as it is.
    ASSERT_TRUE(m_store->Set(settings::StartCount, 3));
    // StayConnected was only in the in-place version of the file, so it must not come back from
    // anything the store held in memory before the removal.
    EXPECT_FALSE(FileText(path).contains("StayConnected")) << FileText(path).toStdString();
}

// Keeps the text of each report and answers Ok, so a test can count the reports and read them.
struct RecordingPrompt : IPromptService {
    QStringList texts;
    PromptResult Show(const QString& text, const QString&, PromptButtons, PromptIcon) override
    {
        texts << text;
        return PromptResult::Ok;
    }
};

class SettingsProblemTest : public SettingsStoreTest {
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        // Installed after the base SetUp, so the file removal and store opening there report to no
        // recorder.
        SetPromptService(&m_prompt);
    }
    // Clears the service, so no later test calls a recorder that was freed with this fixture.
    void TearDown() override { SetPromptService(nullptr); }
    RecordingPrompt m_prompt;
};

TEST_F(SettingsProblemTest, WhatIsNoSettingsFileGivesDefaultsAndOneReport)
{
    // QSettings opens and reads the file itself: a named pipe would block it
    // for ever, /dev/zero or a huge file fill memory.
    const QString path = m_store->FileName();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    struct Case {
        const char* what;
        std::function<bool()> make;
        const char* says;
    };
    // Each case gives a way to make the file and a phrase the report must contain; 2LL << 30 is
    // 2,147,483,648 bytes.
    const Case cases[] = {
        {"named pipe", [&] { return vantrel::test::MakeFifo(path); }, "named pipe"},
        {"/dev/zero", [&] { return vantrel::test::MakeSymlink("/dev/zero", path); }, "character device"},
        {"sparse 2 GiB", [&] { return vantrel::test::MakeSparse(path, 2LL << 30); }, "more than the"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_prompt.texts.clear();
        QFile::remove(path);
        ASSERT_TRUE(c.make());
        const QFileInfo before(path);
        auto store = Open();
        int toolTip = -1;
        bool stored = true;
        // A read, a write and a second read must all finish within ten seconds, whatever the file
        // is.
        ASSERT_TRUE(vantrel::test::FinishesWithin(std::chrono::seconds(10), [&] {
            toolTip = store->Get(settings::ToolTip);
            stored = store->Set(settings::ToolTip, 2);
            (void)store->Get(settings::KeepOnTop);
        }, {path}));
        // 0 and 1 are the defaults of ToolTip and KeepOnTop; the write must fail and still leave a
        // single report, not one per call.
        EXPECT_EQ(toolTip, 0);
        EXPECT_FALSE(stored);
        EXPECT_EQ(store->Get(settings::KeepOnTop), 1);
        ASSERT_EQ(m_prompt.texts.size(), 1) << m_prompt.texts.join('\n').toStdString();
        EXPECT_TRUE(m_prompt.texts[0].contains(path) && m_prompt.texts[0].contains(c.says))
            << m_prompt.texts[0].toStdString();
        EXPECT_FALSE(store->Problem().isEmpty());
        const QFileInfo after(path);
        // The store must leave the odd file exactly as it found it, neither replacing nor
        // truncating it.
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.size(), before.size()) << "the file was replaced";
    }
    QFile::remove(path);
}

TEST_F(SettingsProblemTest, APipeSwappedInAtAnyMomentNeverHoldsTheThread)
{
    // Another process swaps the file for a named pipe and back as fast as it
    // can, so some swap falls between any look at the file and its opening.
    // Every swap renames a new link to the same pipe over the file: opening
    // that pipe for writing releases a reader stuck on it.
    const QString path = m_store->FileName();
    // Makes sure a regular file exists before the swapping starts.
    ASSERT_TRUE(m_store->Set(settings::ToolTip, 1));
    // The side folder sits beside the settings file, so the renames into it stay on one
    // filesystem.
    QTemporaryDir side(QFileInfo(path).path() + QStringLiteral("/swap-XXXXXX"));
    ASSERT_TRUE(side.isValid());
    const QString pipe = side.filePath(QStringLiteral("pipe"));
    ASSERT_TRUE(vantrel::test::MakeFifo(pipe));
    const QByteArray pipeName = QFile::encodeName(pipe);
    const QByteArray link = QFile::encodeName(side.filePath(QStringLiteral("link")));
    const QByteArray regular = QFile::encodeName(side.filePath(QStringLiteral("regular")));
    const QByteArray target = QFile::encodeName(path);
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        while (!stop) {
            // Each pass first puts a new hard link to the same pipe in place of the file, then a
            // fresh regular file with ToolTip=1.
            if (::link(pipeName.constData(), link.constData()) == 0)
                ::rename(link.constData(), target.constData());
            QFile f(QString::fromLocal8Bit(regular));
            if (f.open(QIODevice::WriteOnly)) {
                f.write("[Settings]\nToolTip=1\n");
                f.close();
                ::rename(regular.constData(), target.constData());
            }
            ++swaps;
        }
    });
    const bool finished = vantrel::test::FinishesWithin(std::chrono::seconds(20), [&] {
        // Until some 2,000 swaps have come and gone (a hang fails far sooner).
        for (int i = 0; swaps < 2000 && i < 1'000'000; ++i) {
            (void)m_store->Get(settings::ToolTip);
            // Every tenth round also writes, so both the read path and the write path meet the
            // swaps.
            if (i % 10 == 0)
                (void)m_store->Set(settings::StayConnected, i);
        }
    }, {pipe});
    // The swapper is stopped and joined before the checks, so no swap can race the recovery part
    // below.
    stop = true;
    swapper.join();
    EXPECT_TRUE(finished) << "a read or write was held in open() by the pipe";
    EXPECT_GE(swaps.load(), 2000);

    // With a regular file back in place the store works again.
    QFile::remove(path);
    EditFile(path, "[Settings]\nToolTip=2\n");
    EXPECT_EQ(m_store->Get(settings::ToolTip), 2);
    EXPECT_TRUE(m_store->Set(settings::KeepOnTop, 0));
    EXPECT_EQ(Open()->Get(settings::KeepOnTop), 0);
}

TEST_F(SettingsProblemTest, AnUnreadableLineIsNoFailedWriteAndIsKept)
{
    // Each file has one line the INI reader cannot take; every other value
    // is read, every change is stored, and the file as it was stays beside it.
    struct Case {
        const char* what;
        QByteArray text;
        int line;
        const char* says;
    };
    // The first text has NUL bytes, so its length, 49, is given explicitly; without it the array
    // would end at the first NUL. The line number counts from 1 at "[Settings]".
    const Case cases[] = {
        {"NUL byte", QByteArray("[Settings]\nToolTip=2\nOdd=x\0y\nx\0y\nStayConnected=1\n", 49), 4, "NUL"},
        {"unterminated header", "[Settings]\nToolTip=2\nStayConnected=1\n[Broken\n", 4, "]"},
        {"no equals sign", "[Settings]\nToolTip=2\njust words\nStayConnected=1\n", 3, "="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_prompt.texts.clear();
        const QString path = m_store->FileName();
        const QString bad = path + QStringLiteral(".bad");
        QFile::remove(bad);
        EditFile(path, c.text);
        auto store = Open();
        EXPECT_EQ(store->Get(settings::ToolTip), 2);
        EXPECT_EQ(store->Get(settings::StayConnected), 1);
        // Both writes must succeed even though the file had a line the reader could not take.
        EXPECT_TRUE(store->Set(settings::KeepOnTop, 0)) << store->Problem().toStdString();
        EXPECT_TRUE(store->Set(settings::ProxyPort, 8080)) << store->Problem().toStdString();

        const QString line = QStringLiteral("line %1 ").arg(c.line);
        EXPECT_TRUE(store->Problem().contains(line) && store->Problem().contains(bad) &&
                    !store->Problem().contains(QStringLiteral("cannot be stored")))
            << store->Problem().toStdString();
        ASSERT_EQ(m_prompt.texts.size(), 1) << m_prompt.texts.join('\n').toStdString();
        EXPECT_TRUE(m_prompt.texts[0].contains(line) && m_prompt.texts[0].contains(QLatin1String(c.says)) &&
                    !m_prompt.texts[0].contains(QStringLiteral("cannot be stored")))
            << m_prompt.texts[0].toStdString();
        // The .bad copy must keep the file exactly as it was, NUL bytes included.
        EXPECT_EQ(FileText(bad), c.text) << "the file as it was is not kept whole";

        auto again = Open();
        EXPECT_EQ(again->Get(settings::ToolTip), 2);
        EXPECT_EQ(again->Get(settings::StayConnected), 1);
        EXPECT_EQ(again->Get(settings::KeepOnTop), 0);
        EXPECT_EQ(again->Get(settings::ProxyPort), 8080);
        // A new store over the rewritten file finds every value and reports no problem.
        EXPECT_TRUE(again->Problem().isEmpty()) << again->Problem().toStdString();
        QFile::remove(bad);
    }
}

TEST_F(SettingsStoreTest, TheFileIsTheTextQSettingsWritesItself)
{
    // Ten bytes, with a leading NUL (hence the explicit length), plus quote, backslash, equals
    // sign, comma and brackets, which the INI format has to escape.
    const QByteArray placement("\x00\x01\xff,\"\\=[]", 10);
    ASSERT_TRUE(m_store->Set(settings::WinPos, placement));
    ASSERT_TRUE(m_store->Set(settings::ToolTip, -3));
    ASSERT_TRUE(m_store->Set(settings::ProxyAddress, QStringLiteral("a, b; \"c\" \u00e9")));
    ASSERT_TRUE(m_store->SetMessageShown(17, 1));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString own = dir.filePath(QStringLiteral("own.conf"));
    {
        // The keys show which group each setting is stored in: WinPos and ToolTip in Settings,
        // ProxyAddress in Proxy, message 17 in Messages.
        QSettings q(own, QSettings::IniFormat);
        q.setValue(QStringLiteral("Settings/WinPos"), placement);
        q.setValue(QStringLiteral("Settings/ToolTip"), -3);
        q.setValue(QStringLiteral("Proxy/ProxyAddress"), QStringLiteral("a, b; \"c\" \u00e9"));
        q.setValue(QStringLiteral("Messages/17"), 1);
    }
    EXPECT_EQ(FileText(m_store->FileName()), FileText(own));
}

TEST_F(SettingsProblemTest, AReadOnlyFolderIsReportedOnceAndWritesFail)
{
    ASSERT_TRUE(m_store->Set(settings::ToolTip, 1));
    const QString folder = QFileInfo(m_store->FileName()).path();
    std::vector<bool> stored;
    QString setupError;
    // Root writes through file modes: a read-only bind mount in a mount
    // namespace of this thread alone makes the folder read-only for it too.
    std::thread worker([&] {
        if (::geteuid() == 0) {
            const QByteArray f = QFile::encodeName(folder);
            // Making "/" private first keeps the bind mount and the read-only remount inside the
            // new namespace, away from the rest of the system.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(f.constData(), f.constData(), nullptr, MS_BIND, nullptr) != 0 ||
                ::mount(nullptr, f.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                setupError = QString::fromLocal8Bit(std::strerror(errno));
                return;
            }
        } else if (!QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner)) {
            setupError = QStringLiteral("chmod failed");
            return;
        }
        stored.push_back(m_store->Set(settings::ToolTip, 2));
        stored.push_back(m_store->Set(settings::StayConnected, 1));
        // Gives the folder its write bit back so the test's own files can be removed later.
        if (::geteuid() != 0)
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    worker.join();
    ASSERT_TRUE(setupError.isEmpty()) << setupError.toStdString();
    // Both writes must fail, but the prompt below must show only a single report for the two of
    // them.
    EXPECT_EQ(stored, (std::vector<bool>{false, false}));
    ASSERT_EQ(m_prompt.texts.size(), 1) << m_prompt.texts.join('\n').toStdString();
    EXPECT_TRUE(m_prompt.texts[0].contains(folder) && m_prompt.texts[0].contains("read-only"))
        << m_prompt.texts[0].toStdString();
    // Nothing reached the file (read as bytes: a second store in this
    // process would share QSettings' cache of the first).
    EXPECT_TRUE(FileText(m_store->FileName()).contains("ToolTip=1")) << FileText(m_store->FileName()).toStdString();
}

TEST_F(SettingsStoreTest, ConcurrentWritersAndReadersLoseNothing)
{
    // Each of the four threads writes 200 entries; the value t*1000+i is unique because i stays
    // below 1000: t=2, i=5 gives 2005.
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
    // A new store must find all 800 entries, so no write was lost to another thread's write.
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
