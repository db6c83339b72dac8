#include "core/SettingsStore.h"

#include "core/Strings.h"
#include "platform/Prompt.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>  // program_invocation_short_name
#include <cstdio>

#include <sys/stat.h>

namespace vantrel {
namespace {

QString Key(const QString& section, const QString& entry)
{
    return section + QLatin1Char('/') + entry;
}

// How long a write waits for another process's write of the same file (the
// lock is held for one read, one write and one rename, milliseconds).
constexpr int kLockWaitMs = 5000;

// The first line that the INI reader takes for malformed: a section header
// without its closing "]", or a line that is neither blank, nor a comment
// (";"), nor "name=value" (a NUL byte in a value or a name is read and
// written back escaped). 0 when none is found.
int UnreadableLine(const QByteArray& bytes, QString* what, QString* text)
{
    const QList<QByteArray> lines = bytes.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        QString reason;
        if (line.startsWith('[') && !line.contains(']'))
            reason = QStringLiteral("a section header without its closing \"]\"");
        else if (!line.isEmpty() && !line.startsWith(';') && !line.startsWith('[') && !line.contains('='))
            reason = line.contains('\0') ? QStringLiteral("a NUL byte, and no \"=\" between a name and a value")
                                         : QStringLiteral("no \"=\" between a name and a value");
        if (reason.isEmpty())
            continue;
        QByteArray shown = line.left(40);
        for (char& c : shown) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = '?';
        }
        *what = reason;
        *text = QString::fromUtf8(shown) + (line.size() > 40 ? QStringLiteral("...") : QString());
        return i + 1;
    }
    return 0;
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

SettingsStore::~SettingsStore()
{
    m_settings.reset();  // before its private folder goes
}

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
    // Read here, never by QSettings: opened without blocking, checked on the
    // open descriptor to be a regular file and read up to the bound, so a
    // named pipe, a device or a huge file swapped in at any moment cannot
    // hold the thread or fill memory.
    const FileReadResult file = ReadRegularFile(m_path, kMaxFileBytes);
    if (!file.Ok() && file.error != FileError::Missing) {
        m_settings.reset();
        NoteProblemLocked(file.message + QStringLiteral("; settings are neither read nor stored, the defaults are used"));
        return false;
    }
    const bool first = !m_settings;
    QString why;
    if (!LoadCopyLocked(file.bytes, &why)) {
        m_settings.reset();
        NoteProblemLocked(QStringLiteral("%1: %2; settings are neither read nor stored, the defaults are used")
                              .arg(m_path, why));
        return false;
    }
    if (first) {
        m_problem.clear();
        // Said at the first use rather than at the first write, which is
        // often the window's placement at close, when no box can be shown.
        const QString folder = QFileInfo(m_path).absolutePath();
        if (QFileInfo(folder).isDir() && !QFileInfo(folder).isWritable())
            NoteProblemLocked(QStringLiteral("%1: settings cannot be stored: the folder %2 is read-only; "
                                             "changes last only until the program ends")
                                  .arg(m_path, folder));
    }
    if (m_unreadable)
        NoteProblemLocked(UnreadableText(false));
    return true;
}

// QSettings works on a private copy of the file in a folder of this process
// (mode 0700), which nothing else swaps. Each load gets a new name: QSettings
// keeps parsed files in a cache of its own by name, and would take a copy
// rewritten within the same millisecond at the same size for the old one.
bool SettingsStore::LoadCopyLocked(const QByteArray& bytes, QString* why) const
{
    if (!m_copyDir) {
        // The user's runtime folder is a tmpfs where there is one (the copy's
        // own flush to disk then costs nothing); else the temporary folder.
        QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (base.isEmpty() || !QFileInfo(base).isDir() || !QFileInfo(base).isWritable())
            base = QDir::tempPath();
        m_copyDir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/vantrel-settings-XXXXXX"));
        if (!m_copyDir->isValid()) {
            *why = QStringLiteral("no private folder for the settings: %1").arg(m_copyDir->errorString());
            m_copyDir.reset();
            return false;
        }
    }
    m_settings.reset();
    if (!m_copyPath.isEmpty())
        QFile::remove(m_copyPath);
    m_copyPath = m_copyDir->filePath(QStringLiteral("%1.conf").arg(++m_copyNumber));
    QFile copy(m_copyPath);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate) || copy.write(bytes) != bytes.size()) {
        *why = QStringLiteral("the private copy %1 cannot be written: %2").arg(m_copyPath, copy.errorString());
        return false;
    }
    copy.close();
    m_settings = std::make_unique<QSettings>(m_copyPath, QSettings::IniFormat);
    m_bytes = bytes;
    // QSettings parses a section's lines only when asked for them, and only
    // then says it met a line it could not read: all are asked for now.
    (void)m_settings->allKeys();
    m_unreadable = m_settings->status() == QSettings::FormatError;
    m_unreadableLine = m_unreadable ? UnreadableLine(bytes, &m_unreadableWhat, &m_unreadableText) : 0;
    m_keptAs.clear();
    return true;
}

QString SettingsStore::UnreadableText(bool kept) const
{
    const QString line = m_unreadableLine != 0
                             ? QStringLiteral("line %1 (\"%2\": %3)")
                                   .arg(m_unreadableLine)
                                   .arg(m_unreadableText, m_unreadableWhat)
                             : QStringLiteral("a line");
    if (kept)
        return QStringLiteral("%1: %2 could not be read; the settings were stored without it, and the file "
                              "as it was, that line included, is kept in %3")
            .arg(m_path, line, m_keptAs);
    return QStringLiteral("%1: %2 could not be read; the other lines are used. The next change of a "
                          "setting rewrites the file without it, keeping the file as it is now in %3")
        .arg(m_path, line, BadCopyPath());
}

QString SettingsStore::BadCopyPath() const
{
    return m_path + QStringLiteral(".bad");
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
        const QString folder = QFileInfo(m_path).absolutePath();
        const auto cannotStore = [&](const QString& reason) {
            NoteProblemLocked(QStringLiteral("%1: settings cannot be stored: %2; changes last only until "
                                             "the program ends")
                                  .arg(m_path, reason));
        };
        // A read-modify-write under a lock file beside it, so vantrelctl and
        // the monitor never lose each other's changes. (Not QSettings' own
        // ".lock": QLockFile reads a lock file it finds with a blocking open,
        // and takes one left behind for held until it is 30 s old.)
        QDir().mkpath(folder);
        const FileLock fileLock(m_path + QStringLiteral(".lck"), std::chrono::milliseconds(kLockWaitMs));
        const bool locked = fileLock.Locked();
        if (RefreshLocked()) {
            m_settings->setValue(key, value);
            m_settings->sync();
            const bool readOnly = QFileInfo(folder).isDir() && !QFileInfo(folder).isWritable();
            if (!locked) {
                cannotStore(readOnly ? QStringLiteral("the folder %1 is read-only").arg(folder)
                                     : fileLock.Error());
            } else if (m_settings->status() == QSettings::AccessError) {
                cannotStore(QStringLiteral("the private copy %1 cannot be written").arg(m_copyPath));
            } else {
                const FileReadResult copy = ReadRegularFile(m_copyPath, 2 * kMaxFileBytes);
                FileWriteResult kept;
                // A file with a line the reader could not take is kept as it
                // was before it is rewritten without that line.
                if (copy.Ok() && m_unreadable && m_keptAs.isEmpty())
                    kept = WriteFileAtomically(BadCopyPath(), m_bytes, 0600);
                const FileWriteResult w = !copy.Ok() ? FileWriteResult{FileError::ReadFailed, 0, copy.message}
                                          : !kept.Ok() ? kept
                                                       : WriteFileAtomically(m_path, copy.bytes);
                m_stamp = CurrentStamp();
                ok = w.Ok();
                if (ok) {
                    m_bytes = copy.bytes;
                    if (m_unreadable) {
                        m_keptAs = BadCopyPath();
                        NoteProblemLocked(UnreadableText(true));
                    } else {
                        m_problem.clear();
                    }
                } else {
                    cannotStore(readOnly ? QStringLiteral("the folder %1 is read-only").arg(folder) : w.message);
                }
            }
        }
    }
    ReportPending();
    return ok;
}

void SettingsStore::NoteProblemLocked(const QString& problem) const
{
    m_problem = problem;
    // A report not yet out says what is true once the lock is released: a
    // line found unreadable by the read of a write is already kept aside.
    if (m_reported && !m_pendingReport.isEmpty())
        m_pendingReport = problem;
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
