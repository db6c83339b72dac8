#include "app/CMainFrame.h"

#include "app/SettingsStore.h"
#include "app/Strings.h"

namespace vantrel {

CMainFrame::CMainFrame(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setWindowTitle(strings::AppTitle());
    setFixedSize(kWidth, kHeight);
}

bool CMainFrame::Create()
{
    if (SettingsStore::Instance().Get(settings::KeepOnTop) != 0)
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    move(0, 0);
    if (SettingsStore::Instance().Get(settings::StartMinimized) == 0)
        show();
    return true;
}

void CMainFrame::ActivateFromSecondStart()
{
    showNormal();
    raise();
    activateWindow();
}

}  // namespace vantrel
