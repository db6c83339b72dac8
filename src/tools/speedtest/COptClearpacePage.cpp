#include "tools/speedtest/COptClearpacePage.h"

#include "core/SettingsStore.h"
#include "core/Strings.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vantrel {
namespace {

// Dialog units of the 8-point dialog font (6 x 13 pixels per 4 x 8 units).
QRect FromDialogUnits(int x, int y, int w, int h)
{
    auto across = [](int u) { return (u * 6 + 2) / 4; };
    auto down = [](int u) { return (u * 13 + 4) / 8; };
    return {across(x), down(y), across(w), down(h)};
}

QLabel* Static(QWidget* parent, const QString& text, QRect where)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(where);
    return label;
}

}  // namespace

COptClearpacePage::COptClearpacePage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(Title());
    setFixedSize(FromDialogUnits(0, 0, 200, 163).size());

    Static(this,
           QStringLiteral("You can specify your own test file to test your Clearpace of the "
                          "Internet.  This is useful if you want to test the speed of a specific "
                          "server."),
           FromDialogUnits(16, 15, 176, 27));
    Static(this, QStringLiteral("Clearpace Download Location:"), FromDialogUnits(14, 65, 102, 8).adjusted(0, 0, 0, 4));
    m_location = new QLineEdit(this);
    m_location->setObjectName(QString::number(kLocationId));
    m_location->setGeometry(FromDialogUnits(14, 76, 164, 14));
    auto* byDefault = new QPushButton(QStringLiteral("Default"), this);
    byDefault->setObjectName(QString::number(kDefaultId));
    byDefault->setGeometry(FromDialogUnits(128, 95, 50, 14));
    connect(byDefault, &QPushButton::clicked, this, &COptClearpacePage::OnDefault);
    Static(this, QStringLiteral("NOTE: For best results, the test file should be a large file."),
           FromDialogUnits(16, 127, 176, 19));

    m_location->setText(SettingsStore::Instance().Get(settings::ClearpaceLoc));
}

QString COptClearpacePage::Location() const
{
    return m_location->text();
}

void COptClearpacePage::OnDefault()
{
    m_location->setText(strings::Load(strings::IDS_CLEARPACE_URL));
}

bool COptClearpacePage::OnOK()
{
    // Any text is kept as typed: a location that is no http URL leaves the
    // next test in Connecting until it is cancelled, as the user can see.
    return SettingsStore::Instance().Set(settings::ClearpaceLoc, m_location->text());
}

}  // namespace vantrel
