#pragma once
// The speed-test results history, "clearpace.dat" in the current directory
// (format in ClearpaceArchive.h). A history lives for one operation: making it
// loads the file, destroying it saves the file. From load to save it holds an
// advisory lock (flock on "clearpace.dat.lock" beside the file), so the
// monitor and vantrelctl never save over each other's results. A lock that
// cannot be taken (a read-only folder, or another process holding it) still
// lets the file be read: it is only never saved then. Reading needs no lock,
// since every save replaces the file whole (a rename), never in place.
//
// A file that is missing gives an empty history. A file that cannot be read as
// a history also gives an empty history, which the save then starts afresh;
// the unreadable file is first kept as "clearpace.dat.bad" (or ".bad.1",
// ".bad.2"... when that name is taken: an earlier one is never replaced). A
// path that is no regular file (a symbolic link included: it is neither read
// nor followed), or a file this process may not write, is never replaced.
//
// The file never grows past what the reader accepts (kMaxFileBytes): a save
// keeps the newest kMaxRecords results and drops older ones, saying so once.
#include "platform/SafeFile.h"
#include "tools/speedtest/ClearpaceArchive.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

class CClearpaceHistory {
public:
    static constexpr const char* kFileName = "clearpace.dat";
    // 1.6 million results; a larger file is taken as damaged, not read.
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
    // As many results as fit in that (1,677,717); the writer keeps no more,
    // and a list read with more (a file of back-references) is cut to them.
    static constexpr std::size_t kMaxRecords = clearpace_archive::MaxRecordsWithin(kMaxFileBytes);
    // Names tried for an unreadable file: ".bad", then ".bad.1" up to this.
    static constexpr int kMaxBadCopies = 99;
    // How long a history waits for another process's to finish.
    static constexpr int kLockWaitMs = 5000;

    // Loads `path` (the file in the current directory by default), first
    // waiting up to `lockWait` for the lock.
    explicit CClearpaceHistory(QString path = QString::fromLatin1(kFileName),
                               std::chrono::milliseconds lockWait = std::chrono::milliseconds(kLockWaitMs));
    // Saves (see Save) and releases the lock.
    virtual ~CClearpaceHistory();

    CClearpaceHistory(const CClearpaceHistory&) = delete;
    CClearpaceHistory& operator=(const CClearpaceHistory&) = delete;

    // The records, oldest first. Empty after a save.
    const std::vector<CClearpaceObject>& Records() const { return m_list; }
    int GetCount() const { return int(m_list.size()); }
    const CClearpaceObject& GetAt(int i) const { return m_list.at(std::size_t(i)); }
    // Appends; ignored once the history was saved.
    void Add(const CClearpaceObject& record);

    // Writes the file and lets go of the records; later calls do nothing.
    // A file that cannot be created is skipped silently; a write that fails
    // half-way is reported through the prompt service. True when written.
    bool Save();

    // Why the file was not read (empty when it was read or did not exist;
    // never the lock's failure, which LockError tells), and why the last
    // save did not write it.
    const QString& LoadError() const { return m_loadError; }
    const QString& LockError() const { return m_lockError; }
    const QString& SaveError() const { return m_saveError; }
    // What the last load or save left out (older results beyond
    // kMaxRecords); empty when nothing was.
    const QString& Note() const { return m_note; }

private:
    void Lock(std::chrono::milliseconds wait);
    void Load();
    bool KeepUnreadableFile();

    const QString m_path;
    std::vector<CClearpaceObject> m_list;
    bool m_saved = false;
    bool m_mayReplace = true;   // false: the path must not be written over
    bool m_unreadable = false;  // the file exists but is no history
    std::unique_ptr<FileLock> m_lock;
    QString m_lockError;
    QString m_loadError;
    QString m_saveError;
    QString m_note;
};

// Adds one result in bits per second to the history. 0 is ignored; a rate
// above 4,294,967,295 (the file's 32 bits) is stored as that maximum. Returns
// the figure stored, or nothing when nothing was (0, or the file could not be
// written; `error` then says why).
std::optional<std::uint32_t> RecordClearpaceResult(std::uint64_t bitsPerSecond,
                                                   const QString& path = QString::fromLatin1(
                                                       CClearpaceHistory::kFileName),
                                                   QString* error = nullptr);

}  // namespace vantrel
