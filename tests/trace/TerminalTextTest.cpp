// Text from the network on its way to a terminal: nothing a terminal acts on
// gets through, and ordinary text (also beyond ASCII) is unchanged.
#include "QtPrinters.h"
#include "core/TerminalText.h"

#include <gtest/gtest.h>

using vantrel::SanitizeForTerminal;

namespace {

// Each case pairs an input with the exact expected output, where r is U+FFFD. The cases show that
// CR LF becomes LF while a lone CR is replaced. They also show that 0x9F is replaced while the
// very next code point, 0xA0, is kept, which pins the upper end of the C1 range.
TEST(TerminalText, ControlCharactersOtherThanNewlineAndTabAreReplaced)
{
    const QString r(QChar::ReplacementCharacter);
    const struct {
        const char* name;
        QString in;
        QString out;
    } cases[] = {
        {"plain", QStringLiteral("router-1.example.net"), QStringLiteral("router-1.example.net")},
        {"beyond ASCII", QString::fromUtf8("h\xc3\xa9t\xc3\xa9.example"), QString::fromUtf8("h\xc3\xa9t\xc3\xa9.example")},
        {"newline and tab kept", QStringLiteral("a\tb\nc"), QStringLiteral("a\tb\nc")},
        {"CR LF line ends", QStringLiteral("one\r\ntwo\r\n"), QStringLiteral("one\ntwo\n")},
        {"lone CR", QStringLiteral("safe\rEVIL"), "safe" + r + "EVIL"},
        {"CSI clear screen", QStringLiteral("\x1b[2Jx"), r + "[2Jx"},
        {"OSC title then BEL", QStringLiteral("\x1b]0;pwned\x07"), r + "]0;pwned" + r},
        {"NUL and DEL", QString(QChar(0)) + "a" + QChar(0x7F), r + "a" + r},
        {"8-bit CSI", QString(QChar(0x9B)) + "31m", r + "31m"},
        {"edge of C1", QString(QChar(0x9F)) + QChar(0xA0), r + QChar(0xA0)},
        {"empty", QString(), QString()},
    };
    for (const auto& c : cases) {
        // Labels any failure with the case name, so a mismatch inside the table points to its row.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SanitizeForTerminal(c.in), c.out);
    }
}

}  // namespace
