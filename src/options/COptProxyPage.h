#pragma once
// The options sheet's "Proxy Settings" page (template 159): whether the speed
// test goes through a proxy, and which. It reads the "Proxy" section when
// made; OK and Apply store all three values, changed or not.
#include <QString>
#include <QWidget>

#include <optional>

class QLineEdit;
class QRadioButton;

namespace vantrel {

class COptProxyPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 159;
    static constexpr int kNoProxyId = 1029;
    static constexpr int kUseProxyId = 1030;
    static constexpr int kAddressId = 1031;
    static constexpr int kPortId = 1032;

    explicit COptProxyPage(QWidget* parent = nullptr);

    static QString Title();

    // The port field as an integer, read the way the field has always been:
    // optional blanks and sign around decimal digits that fit an int.
    static std::optional<int> ParsePort(const QString& text);

    // The data exchange: false, after "Please enter an integer." with the
    // port field focused, while the port is no integer.
    bool OnKillActive();
    // Stores "CurrTransRate", "ProxyAddress" and "ProxyPort" as exchanged.
    void OnOK();
    bool OnApply();

private:
    void EnableFields();

    QRadioButton* m_noProxy = nullptr;
    QRadioButton* m_useProxy = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_port = nullptr;
    int m_mode = 0;  // 0: no proxy, 1: proxy
    QString m_proxyAddress;
    int m_proxyPort = 80;
};

}  // namespace vantrel
