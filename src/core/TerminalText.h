#pragma once
// Text from the network (server answers, host names) on its way to a terminal
// or a text box: a control character can move the cursor, rewrite the screen
// or set the window title (ESC sequences, BEL, CR, the C1 block), so every one
// but line feed and tab is shown as U+FFFD instead.
#include <QString>

namespace vantrel {

inline QString SanitizeForTerminal(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F);
        if (control && u != u'\n' && u != u'\t')
            c = QChar(QChar::ReplacementCharacter);
    }
    return out;
}

}  // namespace vantrel
