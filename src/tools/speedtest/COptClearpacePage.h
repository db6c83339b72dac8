#pragma once
// The options sheet's "Clearpace" page: where the speed test downloads its
// test file from. Standalone; the options sheet places it. It reads the
// setting when made and writes it on OnOK().
#include <QWidget>

class QLineEdit;

namespace vantrel {

class COptClearpacePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 175;
    static constexpr int kLocationId = 1046;
    static constexpr int kDefaultId = 1047;

    explicit COptClearpacePage(QWidget* parent = nullptr);

    QString Title() const { return QStringLiteral("Clearpace"); }
    QString Location() const;

    // "Default": the program's own test file.
    void OnDefault();
    // Stores the location as typed ("Settings", "ClearpaceLoc").
    bool OnOK();
    bool OnApply() { return OnOK(); }

private:
    QLineEdit* m_location = nullptr;
};

}  // namespace vantrel
