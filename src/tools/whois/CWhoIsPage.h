#pragma once
// The "Who Is" options page (template 180): which WhoIs server the tool asks.
// A standalone widget that the options sheet places; it reads the setting and
// "whois.txt" when made and writes the setting in OnOK().
#include <QString>
#include <QWidget>

class QComboBox;
class QPushButton;

namespace vantrel {

class CWhoIsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 180;
    static constexpr int kServerComboId = 1065;
    static constexpr int kResetId = 1059;

    explicit CWhoIsPage(QWidget* parent = nullptr);

    // The page's title in the sheet: "Who Is".
    static QString Title();

    // Reset (1059): selects the entry of the default server, if listed.
    void OnReset();
    // The page's data exchange, when it is left or OK is pressed: typed text
    // must read as "host" or "host:port"; otherwise a message says so, the
    // field gets the focus and the result is false (the sheet stays open on
    // the page).
    bool OnKillActive();
    // Stores the selected entry, or the typed server, in "Settings"/"WhoIs";
    // an empty field leaves the stored server as it is.
    void OnOK();
    // OnKillActive, then OnOK.
    bool OnApply();

    QComboBox* ServerCombo() const { return m_combo; }

private:
    QComboBox* m_combo = nullptr;
    QPushButton* m_reset = nullptr;
    QString m_server;
};

}  // namespace vantrel
