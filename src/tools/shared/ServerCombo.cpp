/*
 * Sets up and reads the editable server combo boxes of the option pages. FillServerCombo prepares
 * a box and its sorted list, AddServerSorted and SelectServerPrefix change the list and selection
 * later, and ChosenServer decides what a page stores: an exactly matching list entry, else trimmed
 * typed text that ParseTypedServer accepts. CheckTypedServer wraps ChosenServer for the moment a
 * page is left, turning unreadable text into a warning box.
 */
#include "tools/shared/ServerCombo.h"

#include "core/Strings.h"
#include "platform/Prompt.h"
#include "tools/shared/ToolServer.h"

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>

namespace vantrel {

void FillServerCombo(QComboBox* combo, QStringList names)
{
    combo->setEditable(true);
    // Typed text is checked and stored by the page, never added to the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    // The box keeps its own width whatever the entries: a long one would
    // otherwise widen the page and the options sheet past the screen. The
    // drop-down list shows entries in full.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(kServerComboChars);
    combo->clear();
    // Stable, so names that differ only in case keep their file order: "Whois" listed before
    // "WHOIS" stays first.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    combo->addItems(names);
    // Clearing the index and then the edit text leaves an empty field, so ChosenServer reports
    // nothing chosen until the user acts.
    combo->setCurrentIndex(-1);
    combo->setEditText(QString());
}

int AddServerSorted(QComboBox* combo, const QString& name)
{
    int at = 0;
    // With <= a new name goes after every entry equal to it ignoring case: "b" in [A, B, c] stops
    // at c and lands at index 2.
    while (at < combo->count() && combo->itemText(at).compare(name, Qt::CaseInsensitive) <= 0)
        ++at;
    combo->insertItem(at, name);
    return at;
}

int SelectServerPrefix(QComboBox* combo, const QString& text)
{
    // An empty text matches the first entry.
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).startsWith(text, Qt::CaseInsensitive)) {
            combo->setCurrentIndex(i);
            return i;
        }
    }
    return -1;
}

std::optional<QString> SelectedServer(const QComboBox* combo)
{
    const QString text = combo->currentText();
    const int index = combo->currentIndex();
    // The comparisons here are exact, case included, so "example.org" typed where the list holds
    // "Example.org" goes through the typed-text check.
    if (index >= 0 && combo->itemText(index) == text)
        return text;
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i) == text)
            return text;
    }
    return std::nullopt;
}

std::optional<QString> ChosenServer(const QComboBox* combo, quint16 defaultPort, bool* valid)
{
    *valid = true;
    if (const std::optional<QString> listed = SelectedServer(combo))
        return listed;
    const QString typed = combo->currentText().trimmed();
    if (typed.isEmpty())
        return std::nullopt;
    if (!ParseTypedServer(typed, defaultPort)) {
        *valid = false;
        return std::nullopt;
    }
    return typed;
}

bool CheckTypedServer(QComboBox* combo, quint16 defaultPort)
{
    bool valid = true;
    ChosenServer(combo, defaultPort, &valid);
    if (valid)
        return true;
    MessageBox(QString::fromUtf8(strings::kToolServerInvalid), {}, PromptButtons::Ok, PromptIcon::Warning);
    combo->setFocus();
    if (QLineEdit* edit = combo->lineEdit())
        edit->selectAll();
    return false;
}

}  // namespace vantrel
