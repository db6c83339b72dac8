#pragma once
// Reading the program's files without ever hanging or running out of memory,
// and changing shared files under a lock.
//
// Every file the program reads may have been replaced by something else: a
// named pipe blocks open() until a writer comes, /dev/zero never ends, a sparse
// file claims gigabytes. So a file is opened with O_NONBLOCK, must be a regular
// file (checked before opening, so a device is never opened, and again on the
// open descriptor, so a swap in between is caught), and is read up to a bound
// that its reader states. Errors are named and carry the path and errno.
//
// A file that vantrelctl and the monitor both change is changed under an
// advisory lock (flock) on a lock file beside it: the file itself is replaced
// by a rename on every save, so a lock on it would be lost with the old inode.
#include <QByteArray>
#include <QString>

#include <chrono>

namespace vantrel {

enum class FileError {
    None,
    Missing,     // no such file (ENOENT, or a folder on the way is missing)
    NotRegular,  // a named pipe, device, socket or folder
    TooLarge,    // more bytes than the reader's bound
    OpenFailed,  // open() or stat() failed otherwise (permissions, ELOOP...)
    ReadFailed,  // read() failed
    WriteFailed, // creating, writing or renaming the new file failed
};

struct FileReadResult {
    QByteArray bytes;
    FileError error = FileError::None;
    int errnum = 0;   // errno of the failed call, 0 when none
    QString message;  // "<path>: <reason>", empty when error is None

    bool Ok() const { return error == FileError::None; }
};

enum class Oversize {
    Refuse,    // a file above the bound is an error (TooLarge)
    Truncate,  // only its first maxBytes are read (a file whose head is all we need)
};

// Reads a whole regular file of at most maxBytes bytes.
FileReadResult ReadRegularFile(const QString& path, qint64 maxBytes,
                               Oversize oversize = Oversize::Refuse);

// Reads a sysfs attribute of at most maxBytes bytes. sysfs reports 4,096 bytes
// for every attribute whatever it holds, so the bound is checked on what the
// read returns, not on the file's size.
FileReadResult ReadAttributeFile(const QString& path, qint64 maxBytes);

// For files that a library opens itself (QSettings): None when the path is a
// regular file, Missing when nothing is there; otherwise the error, with the
// reason in `message`.
FileError CheckRegularOrAbsent(const QString& path, QString* message = nullptr);

// "a named pipe", "a character device", "a folder"... for messages.
QString DescribeFileType(unsigned mode);

// Replaces the file at `path` with `bytes`, or creates it: the bytes go to a
// new file beside it (created with O_EXCL, so nothing in its place is
// followed), are flushed to disk, and the new file is renamed over the old
// one, so a crash leaves the old file or the new one, never half of one.
//
// The program never writes through a symbolic link: a path that is a link
// (dangling or not), a named pipe, a device, a socket or a folder is refused
// and left as it is, and nothing it points to is touched. An existing file
// that this process may not write is refused too. The new file gets the old
// one's permission bits, or `mode` when there was none.
struct FileWriteResult {
    FileError error = FileError::None;
    int errnum = 0;
    QString message;  // "<path>: <reason>", empty on success

    bool Ok() const { return error == FileError::None; }
};
FileWriteResult WriteFileAtomically(const QString& path, const QByteArray& bytes,
                                    unsigned mode = 0644);

// An exclusive advisory lock on `lockPath` (created if needed, mode 0644),
// held while the object lives. A symbolic link or anything but a regular
// file in the lock file's place is refused, never followed or created through. The wait is bounded: a process that holds the
// lock for ever must not freeze the monitor.
class FileLock {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{10'000};

    explicit FileLock(const QString& lockPath,
                      std::chrono::milliseconds timeout = kDefaultTimeout);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Locked() const { return m_fd >= 0; }
    // Why the lock could not be taken, naming the lock file.
    const QString& Error() const { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};

}  // namespace vantrel
