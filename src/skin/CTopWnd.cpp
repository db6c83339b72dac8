#include "skin/CTopWnd.h"

#include "core/Strings.h"
#include "content/CBannerWnd.h"
#include "platform/Prompt.h"
#include "skin/SkinMenu.h"

#include <QMetaObject>
#include <QSystemTrayIcon>

namespace vantrel {

CTopWnd::CTopWnd()
    : CSkinWnd(skin::IDB_TOP, QStringLiteral("vt_top.bmp"))
{
    LoadSkinBitmap(&m_buttonStrip, QStringLiteral("vt_topbtns.bmp"), skin::IDB_TOPBTNS);
}

bool CTopWnd::OnCreate()
{
    if (!CSkinWnd::OnCreate())
        return false;
    if (!CreateBannerWindow()) {
        MessageBox(QString::fromLatin1(strings::kCouldNotCreateBanner), strings::AppTitle(),
                   PromptButtons::Ok, PromptIcon::Error);
        return false;
    }
    const struct {
        CSkinButton* button;
        int id;
        int x;
        const SkinButtonGeometry* geometry;
    } buttons[] = {
        {&m_helpButton, cmd::ID_HELP_BUTTON, 128, &m_helpGeometry},
        {&m_hideButton, cmd::ID_HIDE_BUTTON, 144, &m_hideGeometry},
        {&m_closeButton, cmd::ID_CLOSE_BUTTON, 160, &m_closeGeometry},
    };
    for (const auto& b : buttons) {
        b.button->Create(this, b.id, b.x, 2, &m_buttonStrip, b.geometry);
        connect(b.button, &CSkinButton::commandSent, this, &CTopWnd::OnCommand);
    }
    return true;
}

bool CTopWnd::CreateBannerWindow()
{
    // The banner window: control id kBannerControlId in kBannerRect, its
    // top-right 45 x 6 corner cut away so the top bar shows through.
    auto* banner = new CBannerWnd(this);
    banner->SetOemNumber(m_oemNumber);
    if (!banner->Create(kBannerRect)) {
        delete banner;
        return false;
    }
    m_banner = banner;
    return true;
}

void CTopWnd::ForwardBanner(int bannerNumber, std::unique_ptr<QIODevice> stream)
{
    // The banner window takes the stream; without one it is released here.
    if (auto* banner = qobject_cast<CBannerWnd*>(m_banner.data()))
        banner->SetBanner(bannerNumber, std::move(stream));
    else
        stream.reset();
}

void CTopWnd::ReloadSkin()
{
    LoadSkinBitmap(&m_buttonStrip, QStringLiteral("vt_topbtns.bmp"), skin::IDB_TOPBTNS);
    ReloadBaseBitmaps();
    update();
    m_helpButton.update();
    m_hideButton.update();
    m_closeButton.update();
}

void CTopWnd::OnCommand(int commandId)
{
    QWidget* frame = window();
    switch (commandId) {
    case cmd::ID_CLOSE_BUTTON:
        // Posted: the main window closes after this click is handled, the
        // same way as the menu's Exit.
        QMetaObject::invokeMethod(frame, &QWidget::close, Qt::QueuedConnection);
        break;
    case cmd::ID_HIDE_BUTTON:
        // The whole monitor goes; the tray icon brings it back. Where no tray
        // shows icons (a desktop without a notification area), a hidden
        // window could never come back: it is minimised instead, and the
        // taskbar or window list brings it back.
        frame->showMinimized();
        if (QSystemTrayIcon::isSystemTrayAvailable())
            frame->hide();
        break;
    case cmd::ID_HELP_BUTTON:
        Q_EMIT commandRequested(cmd::ID_HELP, this);
        break;
    default:
        CSkinWnd::OnCommand(commandId);
        break;
    }
}

}  // namespace vantrel
