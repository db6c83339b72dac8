// The Clearpace options page and the speed-test dialog laid out in units of
// their own font: with the fonts a desktop may give, every text fits its
// control and every control lies inside its page or dialog.
#include "AppEnvironment.h"
#include "tools/speedtest/CClearpaceDlg.h"
#include "tools/speedtest/COptClearpacePage.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using namespace vantrel;

const auto* const g_app = test::AddAppEnvironment<QApplication>();

// Every label's and button's text, whole, inside the widget's own rectangle.
void ExpectTextsFit(QWidget& top, const std::string& what)
{
    top.ensurePolished();
    const QRect inside(QPoint(0, 0), top.size());
    for (QLabel* label : top.findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue;
        SCOPED_TRACE(what + ": \"" + label->text().toStdString() + "\"");
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        } else {
            EXPECT_GE(label->width(), label->sizeHint().width());
            EXPECT_GE(label->height(), label->fontMetrics().height());
        }
        EXPECT_TRUE(inside.contains(label->geometry())) << label->geometry().bottom() << " of " << top.height();
    }
    for (QPushButton* button : top.findChildren<QPushButton*>()) {
        SCOPED_TRACE(what + ": button \"" + button->text().toStdString() + "\"");
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()));
        EXPECT_GE(button->height(), button->fontMetrics().height());
        EXPECT_TRUE(inside.contains(button->geometry()));
    }
}

TEST(SpeedTestLayout, TextsFitWithTheDesktopsFont)
{
    const QFont original = QApplication::font();
    const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    for (const int points : {8, 10, 12, 16}) {
        QFont font = general;
        font.setPointSize(points);
        QApplication::setFont(font);
        const std::string size = std::to_string(points) + " pt";
        {
            COptClearpacePage page;
            ExpectTextsFit(page, "page at " + size);
            // Wider with the font than the 6-pixel characters of 8 points.
            if (points >= 12) {
                EXPECT_GT(page.minimumWidth(), 300) << size;
            }
        }
        {
            CClearpaceDlg dialog;
            ExpectTextsFit(dialog, "dialog at " + size);
            auto* bar = dialog.findChild<QProgressBar*>("1003");
            auto* status = dialog.findChild<QLabel*>("1021");
            EXPECT_GT(bar->y(), status->geometry().bottom()) << size << ": the bar is below the status";
        }
    }
    QApplication::setFont(original);
}

}  // namespace
