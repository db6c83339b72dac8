/*
 * The bottom bar's two link buttons, cut from one strip bitmap, send their commands to OnCommand,
 * which opens the stored address only when it is a web URL. Any other command goes on to the base
 * window. The buttons get the address of m_buttonStrip, which ReloadSkin refills in place before
 * it repaints the bar and both buttons.
 */
#include "skin/CBottomWnd.h"

#include "core/Strings.h"
#include "platform/Shell.h"
#include "skin/SkinMenu.h"

namespace vantrel {

CBottomWnd::CBottomWnd()
    : CSkinWnd(skin::IDB_BOTTOM, QStringLiteral("vt_bottom.bmp"))
    , m_leftAddress(strings::Load(strings::IDS_OPTIMIZER_URL))
{
    LoadSkinBitmap(&m_buttonStrip, QStringLiteral("vt_btmbtns.bmp"), skin::IDB_BTMBTNS);
}

bool CBottomWnd::OnCreate()
{
    if (!CSkinWnd::OnCreate())
        return false;
    // Both buttons sit 4 pixels down, at x 15 and 95, and each uses its own column geometry of the
    // shared strip.
    m_leftButton.Create(this, cmd::ID_LEFT_LINK, 15, 4, &m_buttonStrip, &m_leftGeometry);
    m_rightButton.Create(this, cmd::ID_RIGHT_LINK, 95, 4, &m_buttonStrip, &m_rightGeometry);
    connect(&m_leftButton, &CSkinButton::commandSent, this, &CBottomWnd::OnCommand);
    connect(&m_rightButton, &CSkinButton::commandSent, this, &CBottomWnd::OnCommand);
    m_leftButton.SetCaption(strings::Load(strings::IDS_ADVANCED));
    // The colours are set only after Create, on buttons that now exist, and are set again by
    // ReloadSkin.
    ApplyButtonColors();
    return true;
}

void CBottomWnd::ApplyButtonColors()
{
    const ColorRef normal = GetSkinColor(skin::kButtonText);
    const ColorRef hilite = GetSkinColor(skin::kButtonHiliteText);
    m_leftButton.SetColors(normal, hilite);
    m_rightButton.SetColors(normal, hilite);
}

void CBottomWnd::SetLeftButton(const QString& caption, const QString& address)
{
    if (!caption.isEmpty())
        m_leftButton.SetCaption(caption);
    if (!address.isEmpty())
        m_leftAddress = address;
}

void CBottomWnd::SetRightButton(const QString& caption, const QString& address)
{
    m_rightButton.SetCaption(caption);
    m_rightAddress = address;
}

void CBottomWnd::ReloadSkin()
{
    LoadSkinBitmap(&m_buttonStrip, QStringLiteral("vt_btmbtns.bmp"), skin::IDB_BTMBTNS);
    ReloadBaseBitmaps();
    ApplyButtonColors();
    update();
    m_leftButton.update();
    m_rightButton.update();
}

void CBottomWnd::OnCommand(int commandId)
{
    // The addresses come from the content server and the OEM file: only web
    // pages are opened, whatever shell service is in place.
    switch (commandId) {
    case cmd::ID_LEFT_LINK:
        if (IsWebUrl(m_leftAddress))
            Shell().OpenUrl(m_leftAddress);
        break;
    case cmd::ID_RIGHT_LINK:
        if (IsWebUrl(m_rightAddress))
            Shell().OpenUrl(m_rightAddress);
        break;
    default:
        // Commands of neither link go to CSkinWnd's handler.
        CSkinWnd::OnCommand(commandId);
        break;
    }
}

}  // namespace vantrel
