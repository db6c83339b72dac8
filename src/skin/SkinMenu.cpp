/*
 * One table of entries, with id 0 marking a separator, drives both the built menu and the text
 * lookup, so the two read the same labels in the same order. BuildContextMenu turns each entry
 * into a separator or a QAction carrying its command id; ContextMenuText finds an entry's label by
 * id.
 */
#include "skin/SkinMenu.h"

#include <QAction>
#include <QMenu>

namespace vantrel {
namespace {

struct MenuEntry {
    int id;  // 0: a separator
    const char* text;
};

// Menu 122, its one popup, in order.
constexpr MenuEntry kMenu[] = {
    {cmd::ID_OPTIONS, "&Options..."},
    {cmd::ID_SHOW_REPORT, "&Show Clear Pace Report"},
    {cmd::ID_SYNC_CLOCK, "Sy&nc System Clock"},
    {cmd::ID_WEBSITE_INFO, "&Website Information"},
    {cmd::ID_TRACE_ROUTE, "&Trace Route"},
    {cmd::ID_ADD_IGNORE, "A&dd IP to Ignore List"},
    {0, nullptr},
    {cmd::ID_CHANGE_SKIN, "Change Skin..."},
    {cmd::ID_REMOVE_SKIN, "Remove Skin"},
    {0, nullptr},
    {cmd::ID_ABOUT, "&About..."},
    {cmd::ID_HELP, "&Help"},
    {cmd::ID_EXIT, "E&xit"},
};

}  // namespace

QString ContextMenuText(int commandId)
{
    for (const MenuEntry& e : kMenu) {
        // The id != 0 test keeps a request for 0 from matching a separator, so ContextMenuText(0)
        // returns empty instead of reading a separator's null text.
        if (e.id != 0 && e.id == commandId)
            return QString::fromLatin1(e.text);
    }
    return {};
}

QMenu* BuildContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QString::number(kContextMenuId));
    for (const MenuEntry& e : kMenu) {
        if (e.id == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QString::fromLatin1(e.text));
        a->setData(e.id);
        a->setObjectName(QString::number(e.id));
    }
    return menu;
}

}  // namespace vantrel
