#include "core/SettingsStore.h"

#include "core/Strings.h"
#include "platform/Prompt.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>  // program_invocation_short_name
#include <cstdio>

#include <sys/stat.h>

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

// QSettings' native format on Linux is its INI format in the user's config
// folder ($XDG_CONFIG_HOME, default ~/.config); the path is built here so the
// file can be looked at before QSettings opens it. Unlike the native format
// with its defaults, no system-wide fallback files under /etc/xdg are read:
// the store is the user's alone.
SettingsStore::SettingsStore(const QString& organization, const QString& application)
    : m_path(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
             organization + QLatin1Char('/') + application + QStringLiteral(".conf"))
{
}

SettingsStore::~SettingsStore() = default;

SettingsStore::Stamp SettingsStore::CurrentStamp() const
{
    struct stat st {};
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0)
        return {};
    return {qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, qint64(st.st_size),
            quint64(st.st_ino)};
}

bool SettingsStore::RefreshLocked() const
{
    const Stamp now = CurrentStamp();
    if (m_checked && now == m_stamp)
        return m_settings != nullptr;
    m_checked = true;
    m_stamp = now;
    QString why;
    FileError kind = CheckRegularOrAbsent(m_path, &why);
    // QSettings reads the whole file into memory: a sparse file of gigabytes
    // in its place must be refused before that.
    if (kind == FileError::None && now.size > kMaxFileBytes) {
        kind = FileError::TooLarge;
        why = QStringLiteral("%1: %2 bytes, more than the %3 a settings file may have")
                  .arg(m_path)
                  .arg(now.size)
                  .arg(kMaxFileBytes);
    }
    if (kind != FileError::None && kind != FileError::Missing) {
        m_settings.reset();
        NoteProblemLocked(why + QStringLiteral("; settings are neither read nor stored, the defaults are used"));
        return false;
    }
    if (!m_settings) {
        m_settings = std::make_unique<QSettings>(m_path, QSettings::IniFormat);
        m_problem.clear();
        // Said at the first use rather than at the first write, which is
        // often the window's placement at close, when no box can be shown.
        const QString folder = QFileInfo(m_path).absolutePath();
        if (QFileInfo(folder).isDir() && !QFileInfo(folder).isWritable())
            NoteProblemLocked(QStringLiteral("%1: settings cannot be stored: the folder %2 is read-only; "
                                             "changes last only until the program ends")
                                  .arg(m_path, folder));
    } else {
        // QSettings reads the file again here when its size or its time in
        // milliseconds changed. A file replaced within the same clock tick at
        // the same size escapes it; file times move in kernel ticks (a few
        // ms), so our nanosecond stamp would not see it either, only the new
        // inode would.
        m_settings->sync();
    }
    return true;
}

QVariant SettingsStore::ValueLocked(const QString& key) const
{
    if (!RefreshLocked())
        return {};
    return m_settings->value(key);
}

bool SettingsStore::WriteValue(const QString& key, const QVariant& value)
{
    bool ok = false;
    {
        QMutexLocker guard(&m_lock);
        if (RefreshLocked()) {
            m_settings->setValue(key, value);
            m_settings->sync();
            ok = m_settings->status() == QSettings::NoError;
            m_stamp = CurrentStamp();
            if (ok) {
                m_problem.clear();
            } else {
                const QString folder = QFileInfo(m_path).absolutePath();
                const QString reason = QFileInfo(folder).isDir() && !QFileInfo(folder).isWritable()
                                           ? QStringLiteral("the folder %1 is read-only").arg(folder)
                                           : QStringLiteral("it cannot be written");
                NoteProblemLocked(QStringLiteral("%1: settings cannot be stored: %2; changes last only until "
                                                 "the program ends")
                                      .arg(m_path, reason));
            }
        }
    }
    ReportPending();
    return ok;
}

void SettingsStore::NoteProblemLocked(const QString& problem) const
{
    m_problem = problem;
    if (m_reported)
        return;
    m_reported = true;
    m_pendingReport = problem;
}

void SettingsStore::ReportPending() const
{
    QString text;
    {
        QMutexLocker guard(&m_lock);
        if (m_pendingReport.isEmpty())
            return;
        text.swap(m_pendingReport);
    }
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, qPrintable(text));
    if (HasPromptService())
        MessageBox(text, QString(), PromptButtons::Ok, PromptIcon::Warning);
}

QString SettingsStore::Problem() const
{
    QMutexLocker guard(&m_lock);
    return m_problem;
}

int SettingsStore::GetProfileInt(const QString& section, const QString& entry, int def) const
{
    QVariant v;
    {
        QMutexLocker guard(&m_lock);
        v = ValueLocked(Key(section, entry));
    }
    ReportPending();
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
    return WriteValue(Key(section, entry), value);
}

QString SettingsStore::GetProfileString(const QString& section, const QString& entry,
                                        const QString& def) const
{
    QVariant v;
    {
        QMutexLocker guard(&m_lock);
        v = ValueLocked(Key(section, entry));
    }
    ReportPending();
    if (!v.isValid() || !v.canConvert<QString>())
        return def;
    return v.toString();
}

bool SettingsStore::WriteProfileString(const QString& section, const QString& entry,
                                       const QString& value)
{
    return WriteValue(Key(section, entry), value);
}

std::optional<QByteArray> SettingsStore::GetProfileBinary(const QString& section,
                                                          const QString& entry) const
{
    QVariant v;
    {
        QMutexLocker guard(&m_lock);
        v = ValueLocked(Key(section, entry));
    }
    ReportPending();
    if (!v.isValid() || v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

bool SettingsStore::WriteProfileBinary(const QString& section, const QString& entry,
                                       const QByteArray& value)
{
    return WriteValue(Key(section, entry), value);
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
    return m_path;
}

}  // namespace vantrel
