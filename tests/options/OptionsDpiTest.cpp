// Every page of the options sheet at the screen resolution this run was
// started at (ctest runs the program at 96, 120, 144 and 192 dots per inch,
// through QT_FONT_DPI, with the monitor's whole-factor scale rounding): no
// control may cross a line of a group box's frame or sit over its title. At
// 144 dpi the scale rounds up to 2 while fonts keep the real size, so the
// dialog font is small beside the style's boxes and buttons.
#include "OptionsTestSupport.h"
#include "monitor/CIpIgnoreList.h"
#include "options/COptionsSheet.h"
#include "options/OptionsCommands.h"

#include <QApplication>
#include <QGroupBox>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new OptionsGuiEnvironment("test_options_dpi"));

// The frame and title of `group`, in its parent's coordinates, as the style
// draws them.
struct GroupLines {
    QRect frame;
    QRect title;
};
GroupLines LinesOf(const QGroupBox* group)
{
    QStyleOptionGroupBox opt;
    opt.initFrom(group);
    opt.text = group->title();
    opt.lineWidth = 1;
    opt.midLineWidth = 0;
    opt.textAlignment = group->alignment();
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QStyle* style = group->style();
    const QPoint at = group->pos();
    return {style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxFrame, group).translated(at),
            style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, group).translated(at)};
}

TEST(OptionsAtEveryDpi, NoControlCrossesAGroupFrameOrItsTitle)
{
    const int dpi = qEnvironmentVariableIntValue("QT_FONT_DPI");
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // The run is at the resolution it claims: logical dpi x scale.
    if (dpi > 0)
        EXPECT_NEAR(screen->logicalDotsPerInchY() * screen->devicePixelRatio(), dpi, 1.0);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CIpIgnoreList list(dir.filePath(QStringLiteral("ipignore.dat")));
    QWidget main;
    main.setGeometry(40, 50, 184, 425);
    auto sheet = MakeOptionsSheet(&main, list);
    sheet->show();
    int checked = 0;
    for (int i = 0; i < sheet->PageCount(); ++i) {
        sheet->Tabs()->setCurrentIndex(i);
        QWidget* page = sheet->PageWidget(i);
        SCOPED_TRACE(sheet->Tabs()->tabText(i).toStdString() + " at " + std::to_string(dpi) + " dpi");
        for (const QGroupBox* group : page->findChildren<QGroupBox*>()) {
            const GroupLines lines = LinesOf(group);
            // Inside the frame: one pixel in from each of its lines.
            const QRect inside = lines.frame.adjusted(1, 1, -1, -1);
            for (const QWidget* control : group->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (control == group || qobject_cast<const QGroupBox*>(control) || !control->isVisibleTo(page))
                    continue;
                const QRect r = control->geometry();
                if (!r.intersects(lines.frame))
                    continue;  // outside the group
                ++checked;
                EXPECT_TRUE(inside.contains(r))
                    << control->metaObject()->className() << " " << control->objectName().toStdString() << " at ("
                    << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ") crosses the frame ("
                    << lines.frame.x() << ", " << lines.frame.y() << ", " << lines.frame.width() << " x "
                    << lines.frame.height() << ") of \"" << group->title().toStdString() << "\"";
                EXPECT_FALSE(r.intersects(lines.title))
                    << control->metaObject()->className() << " " << control->objectName().toStdString()
                    << " at (" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height()
                    << ") lies over the title (" << lines.title.x() << ", " << lines.title.y() << ", "
                    << lines.title.width() << " x " << lines.title.height() << ") of \"" << group->title().toStdString()
                    << "\"";
            }
        }
    }
    EXPECT_GT(checked, 10) << "the pages' grouped controls were found";
}

}  // namespace
