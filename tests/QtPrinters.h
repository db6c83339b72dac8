/*
 * Gives GoogleTest's failure messages readable QString and QByteArray values; the overloads sit in
 * Qt's namespace so lookup finds them.
 */
#pragma once
// Readable GoogleTest output for Qt values.
#include <QByteArray>
#include <QString>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
// Shows the size, then spaced hex cut at 200 characters, so at most the first 67 bytes.
inline void PrintTo(const QByteArray& b, std::ostream* os)
{
    *os << "QByteArray(" << b.size() << " bytes: " << b.toHex(' ').left(200).toStdString() << ")";
}
QT_END_NAMESPACE
