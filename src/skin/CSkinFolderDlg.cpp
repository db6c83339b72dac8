#include "skin/CSkinFolderDlg.h"

#include "core/Strings.h"
#include "skin/SkinModel.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>

namespace vantrel {

CSkinFolderDlg::CSkinFolderDlg(QWidget* owner, const QString& startFolder)
    : QFileDialog(owner, strings::Load(strings::IDS_BROWSE_SKINS))
{
    // Qt's own dialog: the desktop's portal dialogs cannot refuse a folder.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::ShowDirsOnly, true);
    setFileMode(QFileDialog::Directory);
    setAcceptMode(QFileDialog::AcceptOpen);
    if (!startFolder.isEmpty())
        setDirectory(startFolder);
    // The dialog enables its button again on every change; refuse afterwards.
    connect(this, &QFileDialog::currentChanged, this, [this] {
        QTimer::singleShot(0, this, [this] { UpdateOkButton(); });
    });
    connect(this, &QFileDialog::directoryEntered, this, [this] {
        QTimer::singleShot(0, this, [this] { UpdateOkButton(); });
    });
    QTimer::singleShot(0, this, [this] { UpdateOkButton(); });
}

QString CSkinFolderDlg::SelectedFolder() const
{
    const QStringList files = selectedFiles();
    return files.isEmpty() ? directory().absolutePath() : files.front();
}

void CSkinFolderDlg::UpdateOkButton()
{
    if (auto* box = findChild<QDialogButtonBox*>()) {
        if (QPushButton* ok = box->button(QDialogButtonBox::Open))
            ok->setEnabled(skin::FolderHasSkinBitmap(SelectedFolder()));
    }
}

void CSkinFolderDlg::accept()
{
    // Only a folder with a vt_*.bmp file is a skin; anything else stays open.
    if (!skin::FolderHasSkinBitmap(SelectedFolder()))
        return;
    QFileDialog::accept();
}

std::optional<QString> CSkinFolderDlg::Browse(QWidget* owner)
{
    CSkinFolderDlg dlg(owner, skin::GetSkinFolder());
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.SelectedFolder();
}

}  // namespace vantrel
