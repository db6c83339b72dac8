#include "core/SettingsStore.h"

#include "core/Strings.h"

#include <QMutexLocker>
#include <QSettings>

namespace vantrel {
namespace {

QString Key(const QString& section, const QString& entry)
{
    return section + QLatin1Char('/') + entry;
}

}  // namespace

SettingsStore& SettingsStore::Instance()
{
    static SettingsStore store(QStringLiteral("Orvell Software"), strings::AppTitle());
    return store;
}

SettingsStore::SettingsStore(const QString& organization, const QString& application)
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             organization, application))
{
}

SettingsStore::~SettingsStore() = default;

int SettingsStore::GetProfileInt(const QString& section, const QString& entry, int def) const
{
    QMutexLocker guard(&m_lock);
    const QVariant v = m_settings->value(Key(section, entry));
    if (!v.isValid())
        return def;
    bool ok = false;
    // Stored as a 32-bit value; a value written as unsigned (a time after 2038)
    // reads back with the same bits.
    const qlonglong n = v.toLongLong(&ok);
    if (!ok)
        return def;
    return static_cast<int>(static_cast<quint32>(n));
}

bool SettingsStore::WriteProfileInt(const QString& section, const QString& entry, int value)
{
    QMutexLocker guard(&m_lock);
    m_settings->setValue(Key(section, entry), value);
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

QString SettingsStore::GetProfileString(const QString& section, const QString& entry,
                                        const QString& def) const
{
    QMutexLocker guard(&m_lock);
    const QVariant v = m_settings->value(Key(section, entry));
    if (!v.isValid() || !v.canConvert<QString>())
        return def;
    return v.toString();
}

bool SettingsStore::WriteProfileString(const QString& section, const QString& entry,
                                       const QString& value)
{
    QMutexLocker guard(&m_lock);
    m_settings->setValue(Key(section, entry), value);
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

std::optional<QByteArray> SettingsStore::GetProfileBinary(const QString& section,
                                                          const QString& entry) const
{
    QMutexLocker guard(&m_lock);
    const QVariant v = m_settings->value(Key(section, entry));
    if (!v.isValid() || v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

bool SettingsStore::WriteProfileBinary(const QString& section, const QString& entry,
                                       const QByteArray& value)
{
    QMutexLocker guard(&m_lock);
    m_settings->setValue(Key(section, entry), value);
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

int SettingsStore::Get(const IntSetting& s) const
{
    return GetProfileInt(QLatin1String(s.section), QLatin1String(s.entry), s.defaultValue);
}

bool SettingsStore::Set(const IntSetting& s, int value)
{
    return WriteProfileInt(QLatin1String(s.section), QLatin1String(s.entry), value);
}

QString SettingsStore::Get(const StringSetting& s) const
{
    return GetProfileString(QLatin1String(s.section), QLatin1String(s.entry), DefaultString(s));
}

bool SettingsStore::Set(const StringSetting& s, const QString& value)
{
    return WriteProfileString(QLatin1String(s.section), QLatin1String(s.entry), value);
}

std::optional<QByteArray> SettingsStore::Get(const BinarySetting& s) const
{
    return GetProfileBinary(QLatin1String(s.section), QLatin1String(s.entry));
}

bool SettingsStore::Set(const BinarySetting& s, const QByteArray& value)
{
    return WriteProfileBinary(QLatin1String(s.section), QLatin1String(s.entry), value);
}

int SettingsStore::GetMessageShown(int id) const
{
    return GetProfileInt(QLatin1String(settings::kMessages), QString::number(id), 0);
}

bool SettingsStore::SetMessageShown(int id, int value)
{
    return WriteProfileInt(QLatin1String(settings::kMessages), QString::number(id), value);
}

QString SettingsStore::DefaultString(const StringSetting& s)
{
    if (s.defaultValue)
        return QString::fromUtf8(s.defaultValue);
    if (&s == &settings::ClearpaceLoc || qstrcmp(s.entry, settings::ClearpaceLoc.entry) == 0)
        return strings::Load(strings::IDS_CLEARPACE_URL);
    return {};
}

QString SettingsStore::FileName() const
{
    QMutexLocker guard(&m_lock);
    return m_settings->fileName();
}

}  // namespace vantrel
