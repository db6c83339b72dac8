#pragma once
// What the WhoIs tool makes of a server's answer, as pure functions of bytes.
//
// WhoIs (RFC 3912): the client sends the query and CR LF on TCP port 43; the
// server answers with text and closes the connection. Some registries answer a
// name that matches several records with a list, e.g.
//
//   Aborting search 50 records found .....
//   Example Holdings (EXAMPLE-DOM)                          EXAMPLE.COM
//   Example Web (EXAMPLE2-DOM)                              EXAMPLE.COM.AU
//   To single out one record, look it up with "!xxx", where xxx is the
//   handle, shown in parenthesis following the name, which comes first.
//
// and the record itself is then asked for by its handle ("example-dom").
#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace vantrel {

inline constexpr quint16 kWhoIsPort = 43;
// The longest answer kept, in bytes; the rest is not read.
inline constexpr qsizetype kMaxWhoIsAnswer = 32767;
// A server that goes silent this long ends the answer, as a failed receive
// does; registries answer within seconds.
inline constexpr std::chrono::seconds kWhoIsIdleTimeout{60};

// The domain that the dialog is opened with: the last two labels of a host
// name with two dots or more ("www.mail.example.co.uk" -> "co.uk"); a name
// with no dot or one dot as it is.
QString LastTwoLabels(const QString& hostName);

// The received bytes as the answer: at most kMaxWhoIsAnswer bytes, up to the
// first NUL byte.
QByteArray WhoIsAnswer(const QByteArray& received);

// The handle to ask for when `answer` is a list of matching records (it holds
// "To single out one"): on the line where the query (as typed; the answer is
// searched in lower case) first occurs, the text before it, cut at its first
// ")" and taken after its last "(". Nothing when the answer is no list, the
// query does not occur, it occurs on the first line, or the handle is blank.
std::optional<QByteArray> ReferralHandle(const QByteArray& answer, const QByteArray& query);

// The answer as the dialog shows it: from "Registrant:\n" on when it holds
// that line, with every bare LF made CR LF.
QByteArray ShownWhoIsText(QByteArray answer);

// One query over the network: the answer, or nothing when it could not run.
using WhoIsAsk = std::function<std::optional<QByteArray>(const QByteArray& text)>;

struct WhoIsResult {
    QString text;           // what the results box shows
    bool answered = false;  // false: text is the "Could not run query for" message
};

// The whole lookup of `query`: the first query, the record of the domain when
// the answer is a list, the cut and the line ends.
WhoIsResult RunWhoIsLookup(const QString& query, const WhoIsAsk& ask);

}  // namespace vantrel
