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
// One query, from connect() to the server's close: registries answer within
// seconds, and a server that trickles its answer is cut off here with what
// came shown.
inline constexpr std::chrono::seconds kWhoIsQueryDeadline{30};
// Each connection attempt, within that deadline: a server that drops the
// attempts leaves the next address some time.
inline constexpr std::chrono::seconds kWhoIsConnectTimeout{10};

// The last two labels of a host name with two dots or more
// ("www.mail.example.co.uk" -> "co.uk"); a name with no dot or one dot as it
// is. Only where the Public Suffix List cannot be had.
QString LastTwoLabels(const QString& hostName);

// The domain that the dialog is opened with: the registrable domain of a host
// name by the Public Suffix List (libpsl, with the publicsuffix package's
// list): the public suffix and one label more, so "shop.example.co.uk" gives
// "example.co.uk" and "www.example.com" gives "example.com". A name that has
// none (an address, a public suffix itself, a single label) is kept as it is;
// the name is taken in lower case and without a final dot.
QString RegistrableDomain(const QString& hostName);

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

// One query over the network: what came and how it ended.
struct WhoIsReceived {
    enum class End {
        Closed,        // the server closed the connection: the whole answer
        Full,          // kMaxWhoIsAnswer bytes came; the rest is not read
        Deadline,      // the query's deadline passed first
        Failed,        // the receive failed (reset by the server, for one)
        Stopped,       // the dialog closed
        NoConnection,  // nothing was sent: no server, no address, no connection
    };
    End end = End::NoConnection;
    QByteArray bytes;
    QString detail;  // the failing call and its reason
};
using WhoIsAsk = std::function<WhoIsReceived(const QByteArray& text)>;

struct WhoIsResult {
    // What the results box shows: the answer, then what went wrong, if
    // anything; without any answer the "Could not run query for" message.
    QString text;
    QString answer;         // the answer alone, as shown (CR LF line ends)
    QString failure;        // what went wrong; empty when a whole answer came
    bool answered = false;  // false: no query could be sent
};

// The whole lookup of `query`: the first query, the record of the domain when
// the answer is a list, the cut and the line ends. A second query that fails
// leaves the list shown, with its failure below it; an answer cut short by the
// deadline is shown with a line saying so, and an empty one says so instead.
WhoIsResult RunWhoIsLookup(const QString& query, const WhoIsAsk& ask);

}  // namespace vantrel
