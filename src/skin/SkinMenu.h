#pragma once
// Menu 122, the monitor's context menu, and the command ids its entries and the
// panels' buttons carry. Every panel opens this menu; the chosen command goes to
// the main window (CSkinWnd::commandRequested).
#include <QString>

class QMenu;
class QWidget;

namespace vantrel {

namespace cmd {
// Context menu 122.
inline constexpr int ID_OPTIONS = 32771;
inline constexpr int ID_SHOW_REPORT = 32772;
inline constexpr int ID_ABOUT = 32773;
inline constexpr int ID_EXIT = 32774;
inline constexpr int ID_HELP = 32776;
inline constexpr int ID_CHANGE_SKIN = 32779;
inline constexpr int ID_REMOVE_SKIN = 32780;
inline constexpr int ID_SYNC_CLOCK = 32782;
inline constexpr int ID_WEBSITE_INFO = 32784;
inline constexpr int ID_TRACE_ROUTE = 32785;
inline constexpr int ID_ADD_IGNORE = 32786;
// The panels' buttons.
inline constexpr int ID_CLOSE_BUTTON = 102;
inline constexpr int ID_HIDE_BUTTON = 103;
inline constexpr int ID_SPEED_TEST = 106;
inline constexpr int ID_LEFT_LINK = 107;
inline constexpr int ID_RIGHT_LINK = 108;
inline constexpr int ID_HELP_BUTTON = 109;
inline constexpr int ID_MINIMIZE = 117;
inline constexpr int ID_URL_BUTTON = 123;
inline constexpr int ID_HOPS_BUTTON = 124;
}  // namespace cmd

inline constexpr int kContextMenuId = 122;

// Builds menu 122 (its one popup) as a QMenu owned by `parent`: 13 entries with
// their access keys and separators; each action's data() is its command id
// and its objectName the id in decimal.
QMenu* BuildContextMenu(QWidget* parent);

// The text of an entry of menu 122 ("&Options..."), empty for another id.
QString ContextMenuText(int commandId);

}  // namespace vantrel
