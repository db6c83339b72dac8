// The tray icon on Qt's offscreen platform: its tooltip, one update behind the
// figures and cut to the notify record's 127 characters; its menu, the panels'
// menu 122, whose entries reach the window; a double-click that brings the
// monitor back. tests/mainframe/MainFrameGuiTest.cpp docks it in a real tray.
#include "QtPrinters.h"
#include "app/CTrayIcon.h"
#include "skin/SkinMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vantrel;

namespace {

class TrayIconTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "test_tray_icon";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
};

TEST_F(TrayIconTest, TipGoesOutWithTheNextIconAndIsCutAt127Characters)
{
    CTrayIcon tray(156);
    ASSERT_TRUE(tray.ShowIcon(156));
    EXPECT_EQ(tray.ShownResource(), 156);
    EXPECT_TRUE(tray.SystemIcon()->isVisible());

    tray.SetTipText(QStringLiteral("Sent: 1.00 KB"));
    EXPECT_EQ(tray.ShownTip(), QString()) << "stored, not yet shown";
    ASSERT_TRUE(tray.ShowIcon(159));
    EXPECT_EQ(tray.ShownResource(), 159);
    EXPECT_EQ(tray.ShownTip(), QStringLiteral("Sent: 1.00 KB"));

    tray.SetTipText(QString(200, QLatin1Char('x')));
    EXPECT_EQ(tray.TipText().size(), 127);
    tray.ShowIcon(157);
    EXPECT_EQ(tray.ShownTip().size(), 127);

    // Icon 0, and an icon that cannot be loaded, remove it.
    for (const int none : {0, 999}) {
        tray.ShowIcon(158);
        ASSERT_TRUE(tray.SystemIcon()->isVisible());
        tray.ShowIcon(none);
        EXPECT_EQ(tray.ShownResource(), 0) << none;
        EXPECT_FALSE(tray.SystemIcon()->isVisible()) << none;
    }
}

TEST_F(TrayIconTest, MenuIsThePanelsMenuAndItsEntriesReachTheWindow)
{
    QWidget window;
    CTrayIcon tray(156);
    EXPECT_EQ(tray.SystemIcon()->contextMenu(), nullptr) << "no menu before a window";
    tray.AttachWindow(&window);
    QMenu* menu = tray.SystemIcon()->contextMenu();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, (QStringList{"&Options...", "&Show Clear Pace Report", "Sy&nc System Clock",
                                  "&Website Information", "&Trace Route", "A&dd IP to Ignore List", "-",
                                  "Change Skin...", "Remove Skin", "-", "&About...", "&Help", "E&xit"}));

    std::vector<int> commands;
    QObject::connect(&tray, &CTrayIcon::commandRequested, [&](int id) { commands.push_back(id); });
    for (QAction* a : menu->actions())
        if (a->text() == QLatin1String("E&xit") || a->text() == QLatin1String("A&dd IP to Ignore List"))
            a->trigger();
    EXPECT_EQ(commands, (std::vector<int>{cmd::ID_ADD_IGNORE, cmd::ID_EXIT}));
}

TEST_F(TrayIconTest, DoubleClickAsksForTheWindow)
{
    CTrayIcon tray(156);
    tray.ShowIcon(156);
    int restores = 0;
    QObject::connect(&tray, &CTrayIcon::restoreRequested, [&] { ++restores; });
    // Without a StatusNotifier host (no session bus here) the host reports
    // double clicks, so a single one does nothing.
    ASSERT_TRUE(CTrayIcon::HostReportsDoubleClicks());
    Q_EMIT tray.SystemIcon()->activated(QSystemTrayIcon::Trigger);
    Q_EMIT tray.SystemIcon()->activated(QSystemTrayIcon::Context);
    EXPECT_EQ(restores, 0);
    Q_EMIT tray.SystemIcon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(restores, 1);
}

}  // namespace
