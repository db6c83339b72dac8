#pragma once
// The server lists that fill the tools' option pages: "whois.txt" and
// "tslist.txt" in the current directory, one server name per line, CR LF or LF
// line ends, UTF-8. The program only reads them; either may be absent.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vantrel {

inline constexpr const char* kWhoIsListFile = "whois.txt";
inline constexpr const char* kTimeServerListFile = "tslist.txt";

// A list of a few hundred names is a few kilobytes; anything larger is no
// server list.
inline constexpr qint64 kMaxServerListBytes = 64 * 1024;

struct ServerList {
    QStringList names;
    QString error;  // empty when the file was read or is absent
};

// The names in file order: trailing white space (with the CR of a CR LF) is
// cut from each line and empty lines are skipped; leading white space stays
// part of the name. A line longer than a host name can be (253 characters) is
// skipped, with a log line.
QStringList ParseServerList(const QByteArray& bytes);

// Reads a list file without blocking: it must be a regular file of at most
// kMaxServerListBytes. An absent file gives an empty list and no error; any
// other failure an empty list and the reason, which is also logged.
ServerList ReadServerList(const QString& path);

// The list an option page shows: `fileName` (kWhoIsListFile or
// kTimeServerListFile) in the current directory when a file of that name is
// there (the user's, even when empty or unreadable: its error is reported,
// the shipped list does not replace it), otherwise the one shipped in
// `programFolder`.
ServerList ReadPageServerList(const char* fileName, const QString& programFolder);

}  // namespace vantrel
