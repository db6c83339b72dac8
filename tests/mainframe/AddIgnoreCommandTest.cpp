// The menu's "Add IP to Ignore List" through the real main window, offscreen:
// it adds the website the panel stores, dim or not (as Trace Route and Website
// Information act on it), to the file of its family, and nothing while no
// website has been seen (address 0).
#include "AppEnvironment.h"
#include "FakeStatThreads.h"
#include "QtPrinters.h"
#include "app/CMainFrame.h"
#include "monitor/CIpIgnoreList.h"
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

TEST(AddIgnoreCommand, AddsTheStoredWebsiteEvenWhileDimAndNothingBeforeOne)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));

    // A statistics thread over an empty table: it never names a website, so
    // the website below is the test's.
    FakeMib mib;
    FakeStatThreads statThreads(mib);
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame->Create());

    const auto listed = [] {
        CIpIgnoreList list;
        list.Load();
        return list.Copy();
    };
    frame->OnCommand(cmd::ID_ADD_IGNORE);
    EXPECT_FALSE(QFile::exists(QStringLiteral("ipignore.dat"))) << "no website yet: nothing is written";

    frame->WebStats()->SetWebsiteIP(0x04030201, QStringLiteral("1.2.3.4"));
    frame->WebStats()->DimWebsite();
    frame->OnCommand(cmd::ID_ADD_IGNORE);
    EXPECT_EQ(listed(), std::vector<quint32>{0x04030201}) << "the dim panel's stored website is added";

    // An IPv6 website goes to the IPv6 file; the IPv4 file is left as it is.
    const IpAddr v6 = *ParseIp(QStringLiteral("2001:db8:0:1::5"));
    frame->WebStats()->SetWebsite(v6, FormatIp(v6));
    frame->OnCommand(cmd::ID_ADD_IGNORE);
    CIpIgnoreList reread;
    reread.Load();
    EXPECT_EQ(reread.Copy(), std::vector<quint32>{0x04030201});
    EXPECT_EQ(reread.Copy6(), std::vector<Ip6Bytes>{v6.V6Bytes()});
    EXPECT_TRUE(QFile::exists(QStringLiteral("ipignore6.dat")));

    frame->close();
    frame.reset();
    QDir::setCurrent(previous);
}

}  // namespace
