#pragma once
// The Options (32771) and About (32773) commands: the options sheet with its
// seven pages, and the same sheet with only the About page.
#include <memory>

class QWidget;

namespace vantrel {

class COptionsSheet;
class CIpIgnoreList;

// Tab order: General, Proxy Settings, Time Sync, Clearpace, Who Is, IP
// Ignore, About; Help switched on, offered on General (help context 4).
// `mainWindow` owns the sheet and is the window keep on top acts on.
std::unique_ptr<COptionsSheet> MakeOptionsSheet(QWidget* mainWindow, CIpIgnoreList& ignoreList);

// The About page alone, without Help.
std::unique_ptr<COptionsSheet> MakeAboutSheet(QWidget* mainWindow);

// The WhoIs window's Properties: the sheet with only the Who Is page, without
// Help (its Apply, as always, never enabled).
std::unique_ptr<COptionsSheet> MakeWhoIsSheet(QWidget* parent);

// Make the sheet and run it modally until it closes.
void RunOptionsSheet(QWidget* mainWindow, CIpIgnoreList& ignoreList);
void RunAboutSheet(QWidget* mainWindow);
void RunWhoIsSheet(QWidget* parent);

}  // namespace vantrel
