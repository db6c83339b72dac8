#pragma once
// Text from the network (host names from reverse lookups, server answers)
// on its way to a terminal or a text box. A terminal acts on control
// characters: ESC starts sequences that move the cursor, rewrite the screen,
// set the window title or, on some terminals, answer back into the input;
// BEL rings; CR lets a later part of a line overwrite an earlier one. The
// C1 range (U+0080 to U+009F) holds 8-bit forms of the same sequences
// (U+009B is CSI).
#include <QString>

namespace vantrel {

// Each control character (C0, DEL, C1) except newline and tab becomes
// U+FFFD, the replacement character, so the text shows that something was
// there and a terminal acts on nothing. A CR right before a newline is
// dropped instead, since CR LF is the line end of many network protocols.
QString SanitizeForTerminal(const QString& text);

// The same for text that goes into one line of a message, such as an error
// on standard error: newline and tab become U+FFFD as well, so that what came
// from the network can neither start a line that looks like the program's
// own nor push the rest of the message out of place.
QString SanitizeLineForTerminal(const QString& text);

}  // namespace vantrel
