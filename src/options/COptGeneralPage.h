#pragma once
// The options sheet's "General" page (template 155): the autostart entry,
// keep on top, start minimised, stay connected, news and banners from the
// content server, which connection the website panel shows, and the tray
// icon's tooltip, and which links the traffic figures count.
// It reads its values when made and on OK stores each that changed.
#include <QString>
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QListWidget;
class QRadioButton;

namespace vantrel {

class COptGeneralPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 155;
    static constexpr int kHelpContext = 4;
    static constexpr int kStartupId = 1004;
    static constexpr int kKeepOnTopId = 1005;
    static constexpr int kStartMinimizedId = 1022;
    static constexpr int kStayConnectedId = 1007;
    static constexpr int kContentThreadId = 1008;
    static constexpr int kTipBytesId = 1032;
    static constexpr int kTipSpeedId = 1033;
    static constexpr int kTipUserIpId = 1034;
    // "Website:": which connection the website panel shows (index 0 the last
    // connection, 1 the busiest).
    static constexpr int kWebsiteRuleId = 1050;
    // "Count Traffic Of": the automatic rule, or the links checked in the list
    // (each item's data is the link's name).
    static constexpr int kCountAutomaticId = 1051;
    static constexpr int kCountTheseId = 1052;
    static constexpr int kCountListId = 1053;

    // `mainWindow` is the window that keep on top acts on (may be null: the
    // stored setting is shown then, and only stored).
    explicit COptGeneralPage(QWidget* mainWindow, QWidget* parent = nullptr);

    static QString Title();

    // In this order, each only when it differs from the value the page
    // started with: the autostart entry created or deleted; the main window
    // put into or out of the always-on-top layer at once and "KeepOnTop"
    // stored; "StayConnected", "StartMinimized", "ContentThread", "WebsiteRule",
    // "ToolTip", "CountAutomatic" and "CountInterfaces" stored. "ContentThread"
    // takes effect at the next start; the running monitor takes "WebsiteRule"
    // and the counted links when the sheet closes.
    void OnOK();

    QString StartupShortcutPath() const { return m_shortcutPath; }

private:
    QWidget* m_mainWindow;
    QString m_shortcutPath;
    QCheckBox* m_startup = nullptr;
    QCheckBox* m_keepOnTop = nullptr;
    QCheckBox* m_startMinimized = nullptr;
    QCheckBox* m_stayConnected = nullptr;
    QCheckBox* m_contentThread = nullptr;
    QComboBox* m_websiteRule = nullptr;
    QButtonGroup* m_tooltip = nullptr;
    QRadioButton* m_countAutomatic = nullptr;
    QRadioButton* m_countThese = nullptr;
    QListWidget* m_countList = nullptr;
    // The values before editing.
    bool m_wasStartup = false;
    bool m_wasKeepOnTop = false;
    int m_wasStayConnected = 0;
    int m_wasStartMinimized = 0;
    int m_wasContentThread = 1;
    int m_wasWebsiteRule = 0;
    int m_wasTooltip = 0;
    int m_wasCountAutomatic = 1;
    QString m_wasCountInterfaces;
};

}  // namespace vantrel
