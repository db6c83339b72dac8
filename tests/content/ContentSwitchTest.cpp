// "Show news and banners from the Internet" on the General page: checked by
// default, stored as "ContentThread"; switched off, the speed report's page
// names nothing on the content server. (That the monitor then sends no
// request at all is shown with the real monitor in ContentHangGuiTest.)
#include "QtPrinters.h"

#include "core/SettingsStore.h"
#include "options/COptGeneralPage.h"
#include "tools/speedtest/ClearpaceReport.h"

#include <QApplication>
#include <QCheckBox>

#include "AppEnvironment.h"

#include <gtest/gtest.h>

namespace {

using namespace vantrel;

QCheckBox* ContentCheck(COptGeneralPage& page)
{
    return page.findChild<QCheckBox*>(QString::number(COptGeneralPage::kContentThreadId));
}

TEST(ContentSwitch, GeneralPageShowsAndStoresIt)
{
    SettingsStore& store = SettingsStore::Instance();
    {
        COptGeneralPage page(nullptr);
        QCheckBox* check = ContentCheck(page);
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->text().remove(QLatin1Char('&')),
                  QStringLiteral("Show news and banners from the Internet"));
        EXPECT_TRUE(check->isChecked()) << "on by default: the behaviour stays as it was";
        // Inside the "General Options" box, below the other check boxes, and
        // its whole text fits.
        const auto* stay = page.findChild<QCheckBox*>(QString::number(COptGeneralPage::kStayConnectedId));
        ASSERT_NE(stay, nullptr);
        EXPECT_GE(check->geometry().top(), stay->geometry().bottom());
        EXPECT_GE(check->width(), check->sizeHint().width());
        page.OnOK();
        EXPECT_EQ(store.GetProfileString(QStringLiteral("Settings"), QStringLiteral("ContentThread"),
                                         QStringLiteral("absent")),
                  QStringLiteral("absent"))
            << "an unchanged value is not written";
        check->setChecked(false);
        page.OnOK();
    }
    EXPECT_EQ(store.Get(settings::ContentThread), 0);
    {
        COptGeneralPage page(nullptr);
        EXPECT_FALSE(ContentCheck(page)->isChecked());
        ContentCheck(page)->setChecked(true);
        page.OnOK();
    }
    EXPECT_EQ(store.Get(settings::ContentThread), 1);
}

TEST(ContentSwitch, ReportPageLoadsNoPictureFromTheServerWhenOff)
{
    const QByteArray picture = "/images/go_faster.gif";
    SettingsStore& store = SettingsStore::Instance();
    store.Set(settings::ContentThread, 1);
    EXPECT_TRUE(BuildClearpaceReportHtml({}).contains(picture));
    store.Set(settings::ContentThread, 0);
    const QByteArray page = BuildClearpaceReportHtml({});
    EXPECT_FALSE(page.contains(picture));
    EXPECT_FALSE(page.toLower().contains("http://")) << "the page names no server at all";
    EXPECT_TRUE(page.contains("<IMG SRC=\"Graph.jpg\">")) << "the local graph stays";
    store.Set(settings::ContentThread, 1);
}

}  // namespace

[[maybe_unused]] ::testing::Environment* const g_appEnvironment =
    vantrel::test::AddAppEnvironment<QApplication>();
