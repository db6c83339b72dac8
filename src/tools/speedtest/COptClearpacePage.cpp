#include "tools/speedtest/COptClearpacePage.h"

#include "core/SettingsStore.h"
#include "core/Strings.h"
#include "skin/DialogUnits.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace vantrel {
namespace {

// A wrapped text at its template rectangle, grown down when the font needs
// more lines than the template gave it.
QLabel* Static(QWidget* parent, const QString& text, QRect where)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    where.setHeight(std::max(where.height(), label->heightForWidth(where.width())));
    label->setGeometry(where);
    return label;
}

}  // namespace

COptClearpacePage::COptClearpacePage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(Title());
    // Placed in units of the page's own font, as the other pages are.
    const DialogUnits du(font());
    setMinimumSize(du.PageSize());

    Static(this,
           QStringLiteral("You can specify your own test file to test your Clearpace of the "
                          "Internet.  This is useful if you want to test the speed of a specific "
                          "server."),
           du.Rect(16, 15, 176, 27));
    auto* locationLabel = new QLabel(QStringLiteral("Clearpace Download Location:"), this);
    PlaceControl(locationLabel, du.Rect(14, 65, 102, 8));
    m_location = new QLineEdit(this);
    m_location->setObjectName(QString::number(kLocationId));
    PlaceControl(m_location, du.Rect(14, 76, 164, 14));
    m_location->resize(du.Across(164), m_location->height());  // an edit box keeps its width
    auto* byDefault = new QPushButton(QStringLiteral("Default"), this);
    byDefault->setObjectName(QString::number(kDefaultId));
    PlaceControl(byDefault, du.Rect(128, 95, 50, 14));
    connect(byDefault, &QPushButton::clicked, this, &COptClearpacePage::OnDefault);
    Static(this, QStringLiteral("NOTE: For best results, the test file should be a large file."),
           du.Rect(16, 127, 176, 19));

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
