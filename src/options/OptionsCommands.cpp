/*
 * Builds the sheets behind the Options, About and Who Is commands by wrapping each page's own
 * OnKillActive and OnOK in the handlers of COptionsSheet::Page, and runs them modally. Each Run
 * function owns its sheet only for the length of exec(): the unique_ptr deletes the sheet, and
 * with it the pages it took over, as soon as the dialog closes.
 */
#include "options/OptionsCommands.h"

#include "options/COptAboutPage.h"
#include "options/COptGeneralPage.h"
#include "options/COptIgnoreIP.h"
#include "options/COptProxyPage.h"
#include "options/COptionsSheet.h"
#include "tools/speedtest/COptClearpacePage.h"
#include "tools/timesync/COptTimeServerPage.h"
#include "tools/whois/CWhoIsPage.h"

namespace vantrel {

std::unique_ptr<COptionsSheet> MakeOptionsSheet(QWidget* mainWindow, CIpIgnoreList& ignoreList)
{
    auto sheet = std::make_unique<COptionsSheet>(mainWindow);

    // Of all the pages, only General is given mainWindow.
    auto* general = new COptGeneralPage(mainWindow);
    // General has no exchange handler, so leaving its tab is never held back.
    sheet->AddPage({general, COptGeneralPage::Title(), {}, [general] { general->OnOK(); },
                    COptGeneralPage::kHelpContext});
    auto* proxy = new COptProxyPage;
    sheet->AddPage({proxy, COptProxyPage::Title(), [proxy] { return proxy->OnKillActive(); },
                    [proxy] { proxy->OnOK(); }, 0});
    auto* time = new COptTimeServerPage;
    sheet->AddPage({time, COptTimeServerPage::Title(), [time] { return time->OnKillActive(); },
                    [time] { time->OnOK(); }, 0});
    auto* clearpace = new COptClearpacePage;
    // Clearpace has no exchange handler either, so its tab can always be left.
    sheet->AddPage({clearpace, clearpace->Title(), {}, [clearpace] { clearpace->OnOK(); }, 0});
    auto* whois = new CWhoIsPage;
    sheet->AddPage({whois, CWhoIsPage::Title(), [whois] { return whois->OnKillActive(); },
                    [whois] { whois->OnOK(); }, 0});
    // Saves every change as it is made: nothing to do on OK.
    sheet->AddPage({new COptIgnoreIP(ignoreList), COptIgnoreIP::Title(), {}, {}, 0});
    // About has help context 0, like every page here except General, so Help stays disabled while
    // it is on show.
    sheet->AddPage({new COptAboutPage, COptAboutPage::Title(), {}, {}, 0});

    // Only this sheet shows Help; the About and Who Is sheets keep it hidden.
    sheet->EnableHelp(true);
    return sheet;
}

std::unique_ptr<COptionsSheet> MakeAboutSheet(QWidget* mainWindow)
{
    auto sheet = std::make_unique<COptionsSheet>(mainWindow);
    sheet->AddPage({new COptAboutPage, COptAboutPage::Title(), {}, {}, 0});
    return sheet;
}

std::unique_ptr<COptionsSheet> MakeWhoIsSheet(QWidget* parent)
{
    auto sheet = std::make_unique<COptionsSheet>(parent);
    auto* whois = new CWhoIsPage;
    sheet->AddPage({whois, CWhoIsPage::Title(), [whois] { return whois->OnKillActive(); },
                    [whois] { whois->OnOK(); }, 0});
    return sheet;
}

void RunWhoIsSheet(QWidget* parent)
{
    // The temporary sheet lives until the end of the statement, so it is deleted right after exec
    // returns; the result of exec is unused because OK has already stored the settings through the
    // pages.
    MakeWhoIsSheet(parent)->exec();
}

void RunOptionsSheet(QWidget* mainWindow, CIpIgnoreList& ignoreList)
{
    MakeOptionsSheet(mainWindow, ignoreList)->exec();
}

void RunAboutSheet(QWidget* mainWindow)
{
    MakeAboutSheet(mainWindow)->exec();
}

}  // namespace vantrel
