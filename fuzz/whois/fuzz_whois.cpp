// Feeds arbitrary bytes to the WhoIs reply handling. The input is split into
// a query (up to the first CR LF, at most 64 bytes) and the server's answers
// (the rest, split at the first 0xFF byte into the first answer and the one
// for the handle). Checks what must hold for any answer: the shown text has
// no bare LF, no more than twice the cap in bytes, and a handle is asked for
// only for a record list and never holds a line feed.
#include "tools/whois/WhoIsReply.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    qsizetype split = input.indexOf("\r\n");
    if (split < 0 || split > 64)
        split = 0;
    const QByteArray query = input.left(split);
    QByteArray rest = input.mid(split == 0 ? 0 : split + 2);
    const qsizetype mark = rest.indexOf('\xFF');
    const QByteArray first = vantrel::WhoIsAnswer(mark < 0 ? rest : rest.left(mark));
    const QByteArray second = vantrel::WhoIsAnswer(mark < 0 ? QByteArray() : rest.mid(mark + 1));

    if (first.size() > vantrel::kMaxWhoIsAnswer || first.contains('\0'))
        std::abort();
    if (const auto handle = vantrel::ReferralHandle(first, query)) {
        if (!first.contains("To single out one") || handle->contains('\n') || handle->isEmpty())
            std::abort();
    }
    const QByteArray shown = vantrel::ShownWhoIsText(first);
    if (shown.size() > 2 * vantrel::kMaxWhoIsAnswer)
        std::abort();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown[i] == '\n' && (i == 0 || shown[i - 1] != '\r'))
            std::abort();
    }

    int asked = 0;
    const vantrel::WhoIsResult result = vantrel::RunWhoIsLookup(
        QString::fromUtf8(query), [&](const QByteArray&) -> std::optional<QByteArray> {
            return ++asked == 1 ? first : second;
        });
    if (!result.answered || asked > 2)
        std::abort();
    return 0;
}
