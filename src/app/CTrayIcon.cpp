#include "app/CTrayIcon.h"

#include "app/Commands.h"
#include "skin/SkinModel.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace vantrel {
namespace {

// The notify-icon record holds 128 characters with the terminating zero.
constexpr qsizetype kMaxTipChars = 127;

}  // namespace

CTrayIcon::CTrayIcon(int iconId, QObject* parent)
    : QObject(parent), m_iconId(iconId)
{
    // Made at once, even without a tray host: Qt watches for one and docks
    // the icon when it appears.
    m_tray = new QSystemTrayIcon(this);
    m_tray->setObjectName(QString::number(iconId));
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason r) { OnActivated(static_cast<int>(r)); });
}

CTrayIcon::~CTrayIcon()
{
    ShowIcon(0);
    delete m_menu;
}

void CTrayIcon::AttachWindow(QWidget* window)
{
    m_window = window;
    delete m_menu;
    // The same menu 122 that every panel opens; its choices go to the window.
    m_menu = BuildContextMenu(nullptr);
    RouteMenuCommands(m_menu, [this](int id) { Q_EMIT commandRequested(id); });
    m_tray->setContextMenu(m_menu);
}

QIcon CTrayIcon::LoadIconResource(int resourceId)
{
    if (resourceId == 0)
        return {};
    return skin::LoadBuiltinIcon(resourceId);
}

bool CTrayIcon::ShowIcon(int resourceId)
{
    // The picture already shown: setting it again makes the tray host redraw
    // it (and a StatusNotifier host fetch it over D-Bus), twice a second for
    // nothing. Only the tip may have changed.
    if (resourceId != 0 && resourceId == m_shownResource && m_visible) {
        if (m_tray->toolTip() != m_tip)
            m_tray->setToolTip(m_tip);
        NameDockedWindow();
        return true;
    }
    const QIcon icon = LoadIconResource(resourceId);
    const bool ok = UpdateIcon(icon, nullptr);
    m_shownResource = (ok && !icon.isNull()) ? resourceId : 0;
    return ok;
}

bool CTrayIcon::UpdateIcon(const QIcon& icon, const QString* tip)
{
    if (tip)
        SetTipText(*tip);
    if (icon.isNull()) {
        if (!m_visible)
            return true;
        m_tray->hide();
        m_visible = false;
        return true;
    }
    m_tray->setIcon(icon);
    if (m_tray->toolTip() != m_tip)
        m_tray->setToolTip(m_tip);
    if (!m_visible) {
        m_tray->show();
        m_visible = true;
    }
    NameDockedWindow();
    return true;
}

void CTrayIcon::NameDockedWindow()
{
    // On an XEmbed tray Qt docks a small top-level window that takes the
    // application's name as its title, the main window's title. A second
    // start and window tools look the monitor up by that title, so the
    // docked window gets a title of its own. It is made anew when a tray host
    // appears, hence the check at every update.
    const QString title = QStringLiteral("%1 tray icon").arg(QApplication::applicationDisplayName());
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("QSystemTrayIconSys") && w->windowTitle() != title)
            w->setWindowTitle(title);
    }
}

void CTrayIcon::SetTipText(const QString& text)
{
    m_tip = text.left(kMaxTipChars);
}

QString CTrayIcon::ShownTip() const
{
    return m_tray->toolTip();
}

bool CTrayIcon::HostReportsDoubleClicks()
{
    // Qt talks StatusNotifier when a host is registered with the watcher on
    // the session bus, and XEmbed otherwise.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return true;
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    if (!bus.interface()->isServiceRegistered(watcher))
        return true;
    QDBusInterface w(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher, bus);
    return !w.property("IsStatusNotifierHostRegistered").toBool();
}

void CTrayIcon::OnActivated(int reason)
{
    switch (static_cast<QSystemTrayIcon::ActivationReason>(reason)) {
    case QSystemTrayIcon::DoubleClick:
        Q_EMIT restoreRequested();
        break;
    case QSystemTrayIcon::Trigger:
        if (!HostReportsDoubleClicks())
            Q_EMIT restoreRequested();
        break;
    default:
        break;
    }
}

}  // namespace vantrel
