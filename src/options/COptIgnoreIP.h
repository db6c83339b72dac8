#pragma once
// The options sheet's "IP Ignore" page (template 182): the addresses that are
// never taken for the current website. Every Add and Remove changes the
// ignore list, and its file, at once; the page has no OK handling.
#include "monitor/IpAddress.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace vantrel {

class CIpIgnoreList;

class COptIgnoreIP : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 182;
    static constexpr int kAddressId = 1067;
    static constexpr int kAddId = 1068;
    static constexpr int kListId = 1069;
    static constexpr int kRemoveId = 1070;

    // `list` is the program's ignore list (the application object's); it
    // must outlive the page.
    explicit COptIgnoreIP(CIpIgnoreList& list, QWidget* parent = nullptr);

    static QString Title();

    // The address an entry field text stands for: four decimal numbers from
    // 0 to 255 separated by points (leading zeros allowed, read as decimal),
    // or an IPv6 address in any of its text forms; blanks around them
    // allowed. Nothing for anything else.
    static std::optional<IpAddr> ScanAddress(const QString& text);

    // Add (1068): the typed address joins the list, which is saved, and the
    // list box shows it at its sorted place; the field is emptied.
    void OnAdd();
    // Remove (1070): the selected address leaves the list, which is saved.
    void OnRemove();

    QStringList Entries() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateButtons();

    CIpIgnoreList& m_list;
    QLineEdit* m_address = nullptr;
    QPushButton* m_add = nullptr;
    QListWidget* m_entries = nullptr;
    QPushButton* m_remove = nullptr;
};

}  // namespace vantrel
