#pragma once
// The modeless "Who Is" window (template 173): the registration record of a
// domain, looked up on a worker of its own. It is made for a website's host
// name (reduced to its registrable domain), placed beside the main window, and
// deletes itself when closed. Several can be open at once.
#include "tools/whois/WhoIsReply.h"

#include <QDialog>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vantrel {

class StopSwitch;

class CWhoIsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 173;
    static constexpr int kSearchId = 1;
    static constexpr int kCloseId = 2;
    static constexpr int kResultsId = 1042;
    static constexpr int kDomainId = 1062;
    static constexpr int kPropertiesId = 1064;
    // Placed below the main window's top when it fits on neither side, pixels.
    static constexpr int kBelowTopOffset = 40;

    // Runs the options sheet of the Properties button, modally, over `parent`.
    // The sheet lives a floor above the tools, so the opener hands it in.
    using PropertiesSheet = std::function<void(QWidget* parent)>;

    // Makes, places and shows the window; starts the lookup at once when the
    // domain is not empty. `anchor` is the main window's frame on the screen.
    // Without `properties` the button shows the page in a plain modal dialog.
    CWhoIsDlg(QWidget* parent, const QString& hostName, const QRect& anchor,
              PropertiesSheet properties = {});
    ~CWhoIsDlg() override;

    // Where a dialog of `dialog`'s size goes: left of the anchor if it fits
    // between the screen's left edge and the anchor, else right of it if it
    // fits there, else where it was, moved to 40 pixels below the anchor's
    // top. `screen` is the geometry of the screen the anchor is on.
    static QPoint Placement(const QRect& dialog, const QRect& anchor, const QRect& screen);

    // Search: the lookup of the domain in the edit field.
    void OnOK();
    // Close (or Esc): stops a running lookup and closes the window.
    void OnCancel();
    // Properties: the Who Is page alone in the modal "Options" sheet.
    void OnProperties();

    QString Domain() const;
    const QString& ResultsText() const { return m_results; }  // with CR LF line ends
    bool IsQuerying() const { return m_running != nullptr; }

Q_SIGNALS:
    // A lookup ended and its result is shown.
    void resultShown();

protected:
    void reject() override;

private:
    void OnResult(const std::shared_ptr<StopSwitch>& query, const WhoIsResult& result);
    void SetControlsEnabled(bool enabled);

    QRect m_anchor;
    PropertiesSheet m_propertiesSheet;
    QString m_results;
    QString m_domain;
    std::shared_ptr<StopSwitch> m_running;  // the lookup in progress, if any
    QLineEdit* m_domainEdit = nullptr;
    QPlainTextEdit* m_resultsEdit = nullptr;
    QPushButton* m_search = nullptr;
    QPushButton* m_properties = nullptr;
    QPushButton* m_close = nullptr;
};

}  // namespace vantrel
