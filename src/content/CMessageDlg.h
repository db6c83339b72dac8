#pragma once
// The start-up message dialog (resource 181): the message in a read-only text
// field (1060), a Website button (1061) that opens the message's link, and
// Close (2). Enter ends it as Website does but opens nothing (as Close does
// when there is no Website button); Escape and the window's close button end
// it as Close does.
#include "content/StartupMessage.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace vantrel {

class CMessageDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 181;
    static constexpr int kTextId = 1060;
    static constexpr int kWebsiteId = 1061;
    static constexpr int kCloseId = 2;
    // 216 x 104 dialog units of MS Sans Serif 8 at 96 dpi.
    static constexpr QSize kSize{324, 166};

    explicit CMessageDlg(QWidget* parent = nullptr);

    // The text as the server sent it ("\n" as two characters) and the link.
    // Set before the dialog is shown.
    void SetMessage(const QString& text, const QString& link);

    // Runs the dialog modally. Abandoned when the program's event loop ended
    // while it was open.
    MessageDialogResult Run();

    // Website: opens the link (http and https only), then ends with OK.
    void OnWebsite();

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:

    QPlainTextEdit* m_text = nullptr;
    QPushButton* m_website = nullptr;
    QPushButton* m_close = nullptr;
    QString m_link;
    bool m_ended = false;  // done() was called: the user ended the dialog
};

}  // namespace vantrel
