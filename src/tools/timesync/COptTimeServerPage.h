#pragma once
// The "Time Sync" options page (template 174): whether the clock is set at
// start-up, and from which Time Protocol server. A standalone widget that the
// options sheet places; it reads its settings and "tslist.txt" when made and
// writes them in OnOK().
#include <QString>
#include <QWidget>

class QButtonGroup;
class QComboBox;
class QRadioButton;

namespace vantrel {

class COptTimeServerPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 174;
    static constexpr int kDoNotSetId = 1044;
    static constexpr int kSetAtStartId = 1034;
    static constexpr int kServerComboId = 1045;

    explicit COptTimeServerPage(QWidget* parent = nullptr);

    // The page's title in the sheet: "Time Sync".
    static QString Title();

    // The page's data exchange: typed text must read as "host" or
    // "host:port"; otherwise a message says so, the field gets the focus and
    // the result is false (the sheet stays open on the page).
    bool OnKillActive();
    // Writes "TimeSvrOpt" and "TimeServer". The server is the selected list
    // entry or the typed server; with an empty field it stays as it was read.
    void OnOK();
    // OnKillActive, then OnOK.
    bool OnApply();

    QComboBox* ServerCombo() const { return m_combo; }
    int Option() const { return m_option; }

private:
    // A radio button was clicked: read the group, enable the list for 1 only.
    void OnRadio();
    void ReadRadios();

    QButtonGroup* m_group = nullptr;
    QRadioButton* m_doNotSet = nullptr;
    QRadioButton* m_setAtStart = nullptr;
    QComboBox* m_combo = nullptr;
    int m_option = 0;  // 0: "Do not set time", 1: "Automatically set time on start up."
    QString m_server;
};

}  // namespace vantrel
