#include "tools/whois/WhoIsReply.h"

#include "core/Strings.h"

#include <QLoggingCategory>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <libpsl.h>

namespace vantrel {
namespace {

Q_LOGGING_CATEGORY(lcWhoIsDomain, "vantrel.tools.whois")

// libpsl, loaded on the first WhoIs: with the international domain name
// libraries it links it would otherwise be mapped for the whole life of the
// monitor (about 0.2 MB) for a dialog that most sessions never open.
struct Psl {
    decltype(&::psl_latest) latest = nullptr;
    decltype(&::psl_builtin) builtin = nullptr;
    decltype(&::psl_registrable_domain) registrableDomain = nullptr;
    const psl_ctx_t* list = nullptr;
};

// Loaded once, for the life of the process: the distribution's list when it
// is there, else the one built into libpsl.
const Psl& SuffixList()
{
    static const Psl psl = [] {
        Psl p;
        // Never closed: the list lives as long as the process.
        if (void* handle = dlopen(VANTREL_PSL_SONAME, RTLD_NOW | RTLD_LOCAL)) {
            p.latest = reinterpret_cast<decltype(p.latest)>(dlsym(handle, "psl_latest"));
            p.builtin = reinterpret_cast<decltype(p.builtin)>(dlsym(handle, "psl_builtin"));
            p.registrableDomain = reinterpret_cast<decltype(p.registrableDomain)>(
                dlsym(handle, "psl_registrable_domain"));
        } else {
            qCWarning(lcWhoIsDomain, "cannot load the Public Suffix List library: %s", dlerror());
        }
        if (p.latest && p.builtin && p.registrableDomain) {
            p.list = p.latest(nullptr);
            if (!p.list)
                p.list = p.builtin();
        }
        if (!p.list)
            qCWarning(lcWhoIsDomain, "no Public Suffix List: domains are cut to their last two labels");
        return p;
    }();
    return psl;
}

bool IsAddress(const QByteArray& name)
{
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, name.constData(), buffer) == 1 ||
           ::inet_pton(AF_INET6, name.constData(), buffer) == 1;
}

}  // namespace

QString RegistrableDomain(const QString& hostName)
{
    QString name = hostName.trimmed().toLower();
    if (name.endsWith(u'.'))
        name.chop(1);
    const QByteArray utf8 = name.toUtf8();
    if (utf8.isEmpty() || IsAddress(utf8))
        return name;
    const Psl& psl = SuffixList();
    if (!psl.list)
        return LastTwoLabels(name);
    const char* domain = psl.registrableDomain(psl.list, utf8.constData());
    return domain ? QString::fromUtf8(domain) : name;
}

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

namespace {

QString CouldNotRun(const QString& query)
{
    return strings::Load(strings::IDS_WHOIS_FAILED).replace(QLatin1String("%s"), query);
}

bool Whole(const WhoIsReceived& r)
{
    return r.end == WhoIsReceived::End::Closed || r.end == WhoIsReceived::End::Full;
}

// Why an answer that was asked for is missing or incomplete; empty when it
// is whole and not empty (or the dialog stopped it).
QString Shortcoming(const WhoIsReceived& r)
{
    switch (r.end) {
    case WhoIsReceived::End::Closed:
    case WhoIsReceived::End::Full:
        return r.bytes.isEmpty() ? QString::fromUtf8(strings::kWhoIsEmptyAnswer) : QString();
    case WhoIsReceived::End::Deadline:
        return QString::fromUtf8(strings::kWhoIsCutShort);
    case WhoIsReceived::End::Failed:
    case WhoIsReceived::End::NoConnection:
        return QString::fromUtf8(strings::kWhoIsReceiveFailed).arg(r.detail);
    case WhoIsReceived::End::Stopped:
        return {};
    }
    return {};
}

}  // namespace

WhoIsResult RunWhoIsLookup(const QString& query, const WhoIsAsk& ask)
{
    WhoIsResult result;
    const QByteArray queryBytes = query.toUtf8();
    WhoIsReceived first = ask(queryBytes);
    if (first.end == WhoIsReceived::End::NoConnection) {
        result.text = CouldNotRun(query);
        result.failure = first.detail.isEmpty() ? result.text : result.text + QStringLiteral(": ") + first.detail;
        return result;
    }
    result.answered = true;
    first.bytes = WhoIsAnswer(first.bytes);
    QByteArray answer = first.bytes;
    if (Whole(first)) {
        if (const std::optional<QByteArray> handle = ReferralHandle(answer, queryBytes)) {
            WhoIsReceived record = ask(*handle);
            record.bytes = WhoIsAnswer(record.bytes);
            if (Whole(record) && !record.bytes.isEmpty()) {
                answer = std::move(record.bytes);
            } else if (record.end != WhoIsReceived::End::Stopped) {
                // The list stays, and says what became of the record.
                QString why = Shortcoming(record);
                if (why.endsWith(u'.'))
                    why.chop(1);
                result.failure = CouldNotRun(QString::fromUtf8(*handle)) + QStringLiteral(": ") + why + u'.';
            }
        } else {
            result.failure = Shortcoming(first);
        }
    } else {
        result.failure = Shortcoming(first);
    }
    result.answer = QString::fromUtf8(ShownWhoIsText(std::move(answer)));
    result.text = result.answer;
    if (!result.failure.isEmpty()) {
        if (!result.text.isEmpty())
            result.text += result.text.endsWith(u'\n') ? QStringLiteral("\r\n") : QStringLiteral("\r\n\r\n");
        result.text += result.failure;
    }
    return result;
}

}  // namespace vantrel
