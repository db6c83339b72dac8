// Feeds arbitrary bytes to the readers of the content server's replies and
// checks what they promise: view times within bounds, message ids never 0.
#include "content/ContentProtocol.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vantrel::content;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto version = ParseVersionFile(bytes)) {
        // Only a version number ever reaches the question.
        if (!IsVersionNumber(version->newest.toLatin1()))
            __builtin_trap();
        (void)NewVersionQuestion(version->newest);
    }
    for (const InitAction& a : ParseInitReply(bytes)) {
        if (a.kind == InitAction::Kind::ViewTime && (a.number < 1 || a.number > kMaxViewTime))
            __builtin_trap();
        if (a.kind == InitAction::Kind::Message) {
            if (a.number == 0)
                __builtin_trap();
            (void)ExpandLineBreaks(a.second);
        }
    }
    (void)TrackingLine(bytes);
    (void)InitRequestBody(1, 1, QByteArray(bytes.data(), bytes.size()));
    return 0;
}
