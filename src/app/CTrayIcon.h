#pragma once
// The notification-area icon: two lights that show the last sample's traffic,
// a tooltip with one of three summaries, a double-click that brings the hidden
// monitor back, and the monitor's context menu on a right click.
//
// Like the system's notify-icon record, it keeps one tip text that is sent
// with the next icon update: the main window updates the icon and then stores
// the new tip, so the tooltip follows the figures one tick (500 ms) behind.
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace vantrel {

class CTrayIcon : public QObject {
    Q_OBJECT
public:
    // The main window uses icon id 156.
    explicit CTrayIcon(int iconId, QObject* parent = nullptr);
    ~CTrayIcon() override;  // removes the icon

    // The window that the icon restores and whose commands its menu sends.
    void AttachWindow(QWidget* window);

    // Shows icon `resourceId` (156 to 159); 0 removes the icon. An icon that
    // cannot be loaded counts as none. True on success.
    bool ShowIcon(int resourceId);

    // Shows, changes or (null icon) removes the icon; tip, when given, replaces
    // the stored tip text first. The stored tip goes out with the icon.
    bool UpdateIcon(const QIcon& icon, const QString* tip);

    // Stored for the next update. At most 127 characters are kept.
    void SetTipText(const QString& text);

    int IconId() const { return m_iconId; }
    int ShownResource() const { return m_shownResource; }  // 0 while no icon shows
    QString TipText() const { return m_tip; }
    // What the notification area shows now (the tip of the last update).
    QString ShownTip() const;
    QSystemTrayIcon* SystemIcon() const { return m_tray; }

    // The built-in picture of icon `resourceId` (":/icons/<id>.bmp").
    static QIcon LoadIconResource(int resourceId);

    // True when the tray host reports double clicks (XEmbed trays); hosts of
    // the StatusNotifier protocol only report single activations.
    static bool HostReportsDoubleClicks();

Q_SIGNALS:
    // The user asked for the hidden monitor (double-click, or a click where
    // the host reports only single activations).
    void restoreRequested();
    // An entry of the icon's context menu (menu 122) was chosen.
    void commandRequested(int commandId);

private:
    void OnActivated(int reason);
    void NameDockedWindow();

    int m_iconId;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_menu = nullptr;
    QPointer<QWidget> m_window;
    QString m_tip;
    int m_shownResource = 0;
    bool m_visible = false;
};

}  // namespace vantrel
