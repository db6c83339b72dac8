// The menu's "Add IP to Ignore List" through the real main window, offscreen:
// it adds the website the panel shows, and nothing while the panel is dim (the
// last website is still drawn there in grey, but no longer current).
#include "AppEnvironment.h"
#include "QtPrinters.h"
#include "app/CMainFrame.h"
#include "monitor/CIpIgnoreList.h"
#include "monitor/CNetProbe.h"
#include "monitor/CStatThread.h"
#include "monitor/FakeMib.h"
#include "skin/CWebStatsWnd.h"
#include "skin/SkinMenu.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace vantrel;
using namespace vantrel::test;

namespace {

const auto* const g_env = AddAppEnvironment<QApplication>();

TEST(AddIgnoreCommand, AddsTheShownWebsiteAndNothingWhileDim)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));

    // A statistics thread over an empty table: it never names a website, so
    // the website below is the test's.
    FakeMib mib;
    CMainFrame::SetStatThreadFactory([&mib](CIpIgnoreList& ignore) {
        return std::make_unique<CStatThread>(std::make_unique<CNetProbe>(
            ignore, std::make_unique<FakeMibRef>(mib), std::make_shared<FakeResolver>()));
    });
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame->Create());

    const auto listed = [] {
        CIpIgnoreList list;
        list.Load();
        return list.Copy();
    };
    frame->WebStats()->SetWebsiteIP(0x04030201, QStringLiteral("1.2.3.4"));
    frame->WebStats()->DimWebsite();
    frame->OnCommand(cmd::ID_ADD_IGNORE);
    EXPECT_TRUE(listed().empty()) << "a dim website is not added";
    EXPECT_FALSE(QFile::exists(QStringLiteral("ipignore.dat"))) << "and no file is written";

    frame->WebStats()->SetWebsiteIP(0x04030201, QStringLiteral("1.2.3.4"));
    frame->OnCommand(cmd::ID_ADD_IGNORE);
    EXPECT_EQ(listed(), std::vector<quint32>{0x04030201});

    frame->close();
    frame.reset();
    CMainFrame::SetStatThreadFactory({});
    QDir::setCurrent(previous);
}

}  // namespace
