#include "tools/whois/WhoIsReply.h"

#include "core/Strings.h"

namespace vantrel {

QString LastTwoLabels(const QString& hostName)
{
    const qsizetype last = hostName.lastIndexOf(u'.');
    if (last <= 0)
        return hostName;
    const qsizetype secondLast = hostName.lastIndexOf(u'.', last - 1);
    if (secondLast < 0)
        return hostName;
    return hostName.mid(secondLast + 1);
}

QByteArray WhoIsAnswer(const QByteArray& received)
{
    QByteArray answer = received.left(kMaxWhoIsAnswer);
    const qsizetype nul = answer.indexOf('\0');
    if (nul >= 0)
        answer.truncate(nul);
    return answer;
}

std::optional<QByteArray> ReferralHandle(const QByteArray& answer, const QByteArray& query)
{
    if (!answer.contains("To single out one"))
        return std::nullopt;
    // toLower() changes ASCII letters only: the query is found as typed, so a
    // query with capitals finds nothing.
    const QByteArray lower = answer.toLower();
    const qsizetype at = lower.indexOf(query);
    if (at <= 0)
        return std::nullopt;
    const qsizetype lineFeed = lower.lastIndexOf('\n', at - 1);
    if (lineFeed < 0)
        return std::nullopt;  // on the first line: the list itself is shown
    QByteArray handle = lower.mid(lineFeed + 1, at - lineFeed - 1);
    const qsizetype close = handle.indexOf(')');
    if (close >= 0)
        handle.truncate(close);
    const qsizetype open = handle.lastIndexOf('(');
    if (open >= 0)
        handle.remove(0, open + 1);
    // An empty query would only fetch the server's help text in place of the
    // list.
    if (handle.trimmed().isEmpty())
        return std::nullopt;
    return handle;
}

QByteArray ShownWhoIsText(QByteArray answer)
{
    const qsizetype registrant = answer.indexOf("Registrant:\n");
    if (registrant > 0)
        answer.remove(0, registrant);
    QByteArray shown;
    shown.reserve(answer.size() + answer.count('\n'));
    for (qsizetype i = 0; i < answer.size(); ++i) {
        // Servers that already end their lines with CR LF keep one CR.
        if (answer[i] == '\n' && (i == 0 || answer[i - 1] != '\r'))
            shown.append('\r');
        shown.append(answer[i]);
    }
    return shown;
}

WhoIsResult RunWhoIsLookup(const QString& query, const WhoIsAsk& ask)
{
    WhoIsResult result;
    result.text = strings::Load(strings::IDS_WHOIS_FAILED).replace(QLatin1String("%s"), query);
    const QByteArray queryBytes = query.toUtf8();
    std::optional<QByteArray> answer = ask(queryBytes);
    if (!answer)
        return result;
    if (const std::optional<QByteArray> handle = ReferralHandle(*answer, queryBytes)) {
        if (std::optional<QByteArray> record = ask(*handle))
            answer = std::move(record);
    }
    result.text = QString::fromUtf8(ShownWhoIsText(std::move(*answer)));
    result.answered = true;
    return result;
}

}  // namespace vantrel
