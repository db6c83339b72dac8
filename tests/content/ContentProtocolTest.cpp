// The content server's replies and request bodies as values: the version file,
// every keyword rule of the init reply, the request bodies and what may not
// change their fields, the message text's line breaks.
#include "content/ContentProtocol.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace vantrel::content;
using Kind = InitAction::Kind;

TEST(VersionFile, FirstLineIsTheVersionSecondTheLinkBothTrimmed)
{
    // Each row gives a version file body, whether a version line is found, the trimmed version and
    // link, and what IsOtherVersion says of that version; `other` is read only when `present` is
    // true.
    struct Case {
        QByteArray body;
        bool present;
        QString newest;
        QString link;
        bool other;
    };
    const Case cases[] = {
        {"2.51\r\nhttp://dl.example/get\r\n", true, "2.51", "http://dl.example/get", false},
        {" 2.51 \t\r\n", true, "2.51", "", false},
        {"2.50\n  http://dl.example/get  \nignored\n", true, "2.50", "http://dl.example/get", true},
        {"2.510", true, "2.510", "", true},
        {"3\n", true, "3", "", true},
        {"2.51.1\n", true, "2.51.1", "", true},
        {"2.52.0.10\n", true, "2.52.0.10", "", true},
        // Not a version number: "no line", whatever follows.
        {"\n\n", false, "", "", false},
        {" \t\r\nhttp://dl.example/get\r\n", false, "", "", false},
        {"<!DOCTYPE html>\r\n<html><head><title>Parked</title>\r\n", false, "", "", false},
        {"<html>2.52</html>\n", false, "", "", false},
        {"v2.52\n", false, "", "", false},
        {"2.52 beta\n", false, "", "", false},
        {"2..52\n", false, "", "", false},
        {".52\n", false, "", "", false},
        {"2.\n", false, "", "", false},
        {"1.2.3.4.5\n", false, "", "", false},
        {"12345678901234567\n", false, "", "", false},
        {"2,52\n", false, "", "", false},
        {"", false, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const auto v = ParseVersionFile(c.body);
        // ASSERT ends the whole test at the first row with the wrong presence, so `v` is
        // dereferenced below only when it holds a value.
        ASSERT_EQ(v.has_value(), c.present);
        if (!v)
            continue;
        EXPECT_EQ(v->newest, c.newest);
        EXPECT_EQ(v->link, c.link);
        // IsOtherVersion gets only the server's version; the running version it is compared with
        // is the 2.51 that the question text below names.
        EXPECT_EQ(IsOtherVersion(v->newest), c.other);
    }
}

TEST(VersionFile, QuestionNamesThisVersionThenTheServersAndExpandsNothingElse)
{
    // The argument goes in as given: "%s" and "%d" stay in the text and are not replaced.
    EXPECT_EQ(NewVersionQuestion(QStringLiteral("2.60 %s %d")),
              QStringLiteral("There is a new version of Vantrel available!\n\nThis version on "
                             "Vantrel is 2.51.  Vantrel v2.60 %s %d is now available to "
                             "download.\n\nWould you like to download and install it now?"));
}

// Compact text of the actions, one per line: "T 30", "M 5|link|text",
// "L caption|link", "R caption|link".
QString Describe(const std::vector<InitAction>& actions)
{
    // One line per action lets a whole parse result be compared as one string. A kind not handled
    // by the switch adds no line.
    QStringList out;
    for (const InitAction& a : actions) {
        switch (a.kind) {
        case Kind::ViewTime:
            out << QStringLiteral("T %1").arg(a.number);
            break;
        case Kind::Message:
            // The two-string arg overload fills %2 and %3 in one pass, so a "%3" inside `first` is
            // not replaced by `second`.
            out << QStringLiteral("M %1|%2|%3").arg(a.number).arg(a.first, a.second);
            break;
        case Kind::LeftButton:
            out << QStringLiteral("L %1|%2").arg(a.first, a.second);
            break;
        case Kind::RightButton:
            out << QStringLiteral("R %1|%2").arg(a.first, a.second);
            break;
        }
    }
    // An empty action list joins to "", which is what rows expecting no action compare with.
    return out.join(QLatin1Char('\n'));
}

TEST(InitReply, KeywordRules)
{
    struct Case {
        const char* name;
        QByteArray body;
        QString actions;
    };
    // A view time of 0, a negative one or a non-number falls back to 60. A huge one caps at
    // 2147483, which is INT_MAX / 1000 (2147483647 / 1000), the largest whole number of seconds
    // whose milliseconds still fit in an int. Message texts keep their trailing "\r" here. An
    // RBUTTON link replaces the pending message URL.
    const Case cases[] = {
        {"blank before the keyword", " VIEW TIME:30\n\tLBUTTON:a;b\n", ""},
        {"view time", "VIEW TIME:30", "T 30"},
        {"blanks after the colon, CRLF", "VIEW TIME: \t45\r\n", "T 45"},
        {"leading digits only", "VIEW TIME:12abc\n", "T 12"},
        {"not a number", "VIEW TIME:abc\n", "T 60"},
        {"zero", "VIEW TIME:0\n", "T 60"},
        {"negative", "VIEW TIME:-5\n", "T 60"},
        {"beyond the timer's range", "VIEW TIME:99999999999999\n", "T 2147483"},
        {"two view times, in order", "VIEW TIME:90\nVIEW TIME:30\n", "T 90\nT 30"},
        {"case matters", "view time:30\nVIEW TIME :30\nLButton:a;b\n", ""},
        {"text without an id", "VTMSG URL:http://m/\nVTMSG TEXT:hello\n", ""},
        {"id 0", "VTMSG ID:0\nVTMSG TEXT:hello\n", ""},
        {"id, url, text", "VTMSG ID: 17\r\nVTMSG URL: http://m.example/ \r\nVTMSG TEXT:  Hi\\nthere\r\n",
         "M 17|http://m.example/|Hi\\nthere\r"},
        {"one id, two texts", "VTMSG ID:5\nVTMSG TEXT:one\nVTMSG TEXT:two\n", "M 5||one\nM 5||two"},
        {"id carries over to a later text", "VTMSG ID:5\nVTMSG TEXT:one\nVTMSG URL:http://u/\nVTMSG TEXT:two",
         "M 5||one\nM 5|http://u/|two"},
        {"left button", "LBUTTON: Caption one ; http://l.example/\r\n",
         "L Caption one|http://l.example/"},
        {"ends with a semicolon", "LBUTTON:Caption;\n", "L Caption|"},
        {"no semicolon: all link", "LBUTTON:  http://only.example/\r\n", "L |http://only.example/"},
        {"split at the first semicolon", "RBUTTON:a;b;c\n", "R a|b;c"},
        {"button between url and text", "VTMSG ID:3\nVTMSG URL:http://m/\nRBUTTON:R;http://r/\nVTMSG TEXT:t\n",
         "R R|http://r/\nM 3|http://r/|t"},
        {"Latin-1 text", "VTMSG ID:1\nVTMSG TEXT:caf\xe9\n", "M 1||caf\u00e9"},
        {"UTF-8 text", "VTMSG ID:1\nVTMSG TEXT:caf\xc3\xa9\n", "M 1||caf\u00e9"},
        {"other lines and binary", QByteArray("junk\n\0\xff\n\nVIEW\n", 14), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Describe(ParseInitReply(c.body)), c.actions);
    }
}

TEST(Numbers, SaturateInsteadOfOverflowing)
{
    // LeadingDigits reads digits up to the first non-digit, returns 0 when none come first, and
    // returns INT_MAX once the value would pass it.
    EXPECT_EQ(LeadingDigits("2147483647"), INT_MAX);
    EXPECT_EQ(LeadingDigits("99999999999999999999"), INT_MAX);
    EXPECT_EQ(LeadingDigits("x1"), 0);
    // AtoiSaturating skips leading blanks, accepts a sign, and saturates a negative at -INT_MAX
    // rather than INT_MIN.
    EXPECT_EQ(AtoiSaturating(" -42z"), -42);
    EXPECT_EQ(AtoiSaturating("-99999999999999999999"), -INT_MAX);
    EXPECT_EQ(AtoiSaturating("+7"), 7);
}

TEST(RequestBodies, FieldsAndTheEncodedTrackingLine)
{
    // Without a tracking line the body has four fields. With one, `ozm` is appended last, and &,
    // =, space, +, % and the raw byte 0xE9 become %26, %3D, %20, %2B, %25 and %E9.
    EXPECT_EQ(InitRequestBody(37, 5, std::nullopt), "oem=37&prod_id=1&version=2.51&startcount=5");
    // A line that tries to add or change fields stays one value.
    EXPECT_EQ(InitRequestBody(1, 1, QByteArray("a&startcount=9 +%\xe9")),
              "oem=1&prod_id=1&version=2.51&startcount=1&ozm=a%26startcount%3D9%20%2B%25%E9");
    EXPECT_EQ(BannerRequestBody(0, 37, 12), "customer_id=0&oem=37&banner=12");
}

TEST(TrackingFile, FirstLineTrimmed)
{
    // Spaces, tabs and the CR are trimmed from the first line only.
    EXPECT_EQ(TrackingLine(" \tid-42 \r\nsecond\n"), QByteArray("id-42"));
    EXPECT_EQ(TrackingLine("no line end"), QByteArray("no line end"));
    EXPECT_EQ(TrackingLine("\r\n"), QByteArray(""));
    // An empty file gives no line at all, while a file holding just a line end gives an empty
    // line.
    EXPECT_EQ(TrackingLine(""), std::nullopt);
}

TEST(MessageText, BackslashNBecomesALineBreak)
{
    // Each literal backslash-n becomes a line break, and the trailing CR that ParseInitReply
    // leaves on a text is dropped.
    EXPECT_EQ(ExpandLineBreaks(QStringLiteral("One.\\nTwo.\\n\\nFour.\r")),
              QStringLiteral("One.\nTwo.\n\nFour."));
}

}  // namespace
