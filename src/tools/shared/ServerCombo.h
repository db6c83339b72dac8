#pragma once
// The server combo boxes of the tools' option pages: a sorted drop-down list
// with an edit field, filled from a server list file.
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

class QComboBox;

namespace vantrel {

// The width of a server combo box, in characters.
inline constexpr int kServerComboChars = 24;

// Makes `combo` editable and fills it with `names`, sorted ignoring case
// (duplicates stay). Nothing is selected afterwards.
void FillServerCombo(QComboBox* combo, QStringList names);

// Adds one name at its sorted place and returns its index.
int AddServerSorted(QComboBox* combo, const QString& name);

// Selects the first entry from the top that starts with `text`, ignoring case;
// returns its index, or -1 with the selection unchanged.
int SelectServerPrefix(QComboBox* combo, const QString& text);

// The selected list entry: the edit field's text when it is one of the
// entries. Text typed that is no entry counts as no selection.
std::optional<QString> SelectedServer(const QComboBox* combo);

// What the page stores: a list entry as it is, typed text (trimmed) when it
// reads as "host" or "host:port" (ParseTypedServer with `defaultPort`).
// Nothing for an empty field; `valid` false for typed text that does not read.
std::optional<QString> ChosenServer(const QComboBox* combo, quint16 defaultPort, bool* valid);

// A page's check before it is left: true when the combo box holds a list
// entry, nothing, or typed text that reads; otherwise says so in a box, puts
// the focus back on the field with its text selected, and returns false.
bool CheckTypedServer(QComboBox* combo, quint16 defaultPort);

}  // namespace vantrel
