#include "tools/shared/ServerCombo.h"

#include <QComboBox>

#include <algorithm>

namespace vantrel {

void FillServerCombo(QComboBox* combo, QStringList names)
{
    combo->setEditable(true);
    // Typed text never becomes an entry: only listed names are taken.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->clear();
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    combo->addItems(names);
    combo->setCurrentIndex(-1);
    combo->setEditText(QString());
}

int AddServerSorted(QComboBox* combo, const QString& name)
{
    int at = 0;
    while (at < combo->count() && combo->itemText(at).compare(name, Qt::CaseInsensitive) <= 0)
        ++at;
    combo->insertItem(at, name);
    return at;
}

int SelectServerPrefix(QComboBox* combo, const QString& text)
{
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
    if (index >= 0 && combo->itemText(index) == text)
        return text;
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i) == text)
            return text;
    }
    return std::nullopt;
}

}  // namespace vantrel
