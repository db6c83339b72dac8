#pragma once
// The skin folder browser of "Change Skin...": a folder dialog titled "Browse
// for Vantrel Skins" that opens at the current skin folder and confirms only a
// folder holding a file named vt_*.bmp.
#include <QFileDialog>

#include <optional>

namespace vantrel {

class CSkinFolderDlg : public QFileDialog {
    Q_OBJECT
public:
    explicit CSkinFolderDlg(QWidget* owner, const QString& startFolder);

    // Runs the browser modally; the confirmed folder, or nothing for Cancel.
    static std::optional<QString> Browse(QWidget* owner);

    // The folder the dialog would return now (the selection, else the folder shown).
    QString SelectedFolder() const;

public Q_SLOTS:
    void accept() override;

private:
    void UpdateOkButton();
};

}  // namespace vantrel
