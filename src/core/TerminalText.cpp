/*
 * Both public functions run one character-by-character filter that turns C0, DEL and C1 control
 * characters into U+FFFD; the multi-line form keeps newline and tab, and drops a CR only when a
 * newline follows it.
 */
#include "core/TerminalText.h"

namespace vantrel {

namespace {

QString Sanitize(const QString& text, bool multiLine)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (multiLine && (c == u'\n' || c == u'\t')) {
            out += QChar(c);
        } else if (multiLine && c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            continue;
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            out += QChar(QChar::ReplacementCharacter);
        } else {
            out += QChar(c);
        }
    }
    return out;
}

}  // namespace

QString SanitizeForTerminal(const QString& text)
{
    return Sanitize(text, true);
}

QString SanitizeLineForTerminal(const QString& text)
{
    return Sanitize(text, false);
}

}  // namespace vantrel
