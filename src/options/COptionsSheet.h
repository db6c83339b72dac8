#pragma once
// The options property sheet: a modal dialog captioned "Options" (string 109)
// with a tab per page and the buttons OK, Cancel, Apply and Help.
//
// A page's settings are read when the page is made. OK first checks the page
// on show (its data exchange; a failure keeps the sheet open on that page),
// then runs the OK handling of every page that was shown at least once, in
// tab order: a page never shown leaves its settings untouched. Leaving a page
// for another tab checks it the same way. Cancel saves nothing (pages that
// save as they go, such as the IP ignore list, have saved already). Apply is
// there but never enabled: no page reports a change. Help, when switched on,
// is enabled on the pages that have a help context and opens that page of the
// program's help.
#include <QDialog>

#include <functional>
#include <vector>

class QPushButton;
class QTabWidget;

namespace vantrel {

class COptionsSheet : public QDialog {
    Q_OBJECT
public:
    // The ids of the sheet's own controls, as object names.
    static constexpr int kTabControlId = 0x3020;
    static constexpr int kOkId = 1;
    static constexpr int kCancelId = 2;
    static constexpr int kApplyId = 0x3021;
    static constexpr int kHelpId = 9;

    struct Page {
        QWidget* widget = nullptr;  // the sheet takes it over
        QString title;
        // The data exchange: reads the controls, false (after telling the
        // user why) when they hold something the page cannot take.
        std::function<bool()> exchange;
        // Stores the page's settings.
        std::function<void()> ok;
        int helpContext = 0;  // 0: the page offers no help
    };

    explicit COptionsSheet(QWidget* parent = nullptr);

    // Adds a page behind the others. The first page is the one on show.
    void AddPage(Page page);
    // Switches the Help button on (it is hidden otherwise).
    void EnableHelp(bool on);

    int PageCount() const;
    int CurrentPage() const;
    // Shows page `index`, as a click on its tab does; false when the page on
    // show would not let go.
    bool SetCurrentPage(int index);
    bool WasShown(int index) const;

    QTabWidget* Tabs() const { return m_tabs; }
    QWidget* PageWidget(int index) const;

    // OK: see above.
    void accept() override;

private:
    void OnTabChanged(int index);
    void OnHelp();
    bool Exchange(int index);
    void UpdateHelpButton();

    struct Entry {
        Page page;
        bool shown = false;
    };
    std::vector<Entry> m_pages;
    QTabWidget* m_tabs = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_help = nullptr;
    int m_current = -1;
    bool m_helpEnabled = false;
};

}  // namespace vantrel
