// The figures of the statistics and connection panels in their fields, at the
// scale this process runs at (ctest runs the program twice: as it is, and with
// QT_SCALE_FACTOR=2, where fields and text span twice the device pixels and
// the font is laid out for them). Each field is fed the whole range, from
// nothing up to 10 Gbit/s and past 100 TB: its text must fit, never be cut,
// and every digit it shows must be a true one in the unit it names.
#include "SkinTestSupport.h"

#include "app/DisplayTimer.h"
#include "core/FontRules.h"
#include "core/SettingsStore.h"
#include "skin/CConnStatsWnd.h"
#include "skin/CNetStatsWnd.h"
#include "skin/FieldText.h"

#include "QtPrinters.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLoggingCategory>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace vantrel {
namespace {

constexpr std::uint64_t kGbit = 1'000'000'000;     // bits per second
constexpr std::uint64_t kTB = 1'000'000'000'000;   // bytes
constexpr std::uint64_t kTiB = 1'099'511'627'776;  // bytes

// The scale this run was started at (the environment decides it for the
// whole process).
double ExpectedScale()
{
    bool ok = false;
    const double f = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    return ok ? f : 1.0;
}

// --- the function --------------------------------------------------------------------

class FitFieldText : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureApplication(); }
    const QFontMetricsF m_fm{MakePanelFont(PrimaryScreenDpi())};
    const QLocale m_us{QLocale::English, QLocale::UnitedStates};

    QString Fit(std::uint64_t value, const skin::FieldUnits& units, const QString& widthOf,
                const QLocale& locale) const
    {
        return skin::FitFieldText(value, units, m_fm.horizontalAdvance(widthOf), m_fm, locale);
    }
};

TEST_F(FitFieldText, DropsDecimalsThenMovesUpAUnitNamingIt)
{
    using skin::kConnectSpeedUnits, skin::kKiloByteUnits, skin::kRateUnits;
    struct Row {
        std::uint64_t value;
        const skin::FieldUnits* units;
        const char* want;  // the field is exactly as wide as this text
    };
    const Row rows[] = {
        // The report's rate: 20,318,448 bits per second are 19,842.23 kb.
        {20'318'448, &kRateUnits, "19,842.23 kb"},
        {20'318'448, &kRateUnits, "19,842.2 kb"},
        {20'318'448, &kRateUnits, "19,842 kb"},
        {20'318'448, &kRateUnits, "19.4 Mb"},     // 19.38 Mb
        {10 * kGbit, &kRateUnits, "9.31 Gb"},     // 9,765,625 kb, 9,536.74 Mb
        // The report's total: 11,123,750,000 bytes are 10,863,037.11 kBytes,
        // a bare number in the base unit, or 10.36 GB, named.
        {11'123'750'000, &kKiloByteUnits, "10,863,037.11"},
        {11'123'750'000, &kKiloByteUnits, "10,863,037"},
        {11'123'750'000, &kKiloByteUnits, "10.4 GB"},
        {100 * kTB, &kKiloByteUnits, "90.95 TB"},  // 97,656,250,000 kBytes
        // The connect speed steps by 1000: 1 Gbit/s is 1,000,000 Kb or 1 Gb.
        {kGbit, &kConnectSpeedUnits, "1,000,000.00 Kb"},
        {kGbit, &kConnectSpeedUnits, "1,000 Mb"},
        {kGbit, &kConnectSpeedUnits, "1.00 Gb"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Fit(r.value, *r.units, QString::fromLatin1(r.want), m_us), QString::fromLatin1(r.want));
    // Half a pixel less than the report's "19,842 kb": the next unit, named.
    const qreal narrower = m_fm.horizontalAdvance(QStringLiteral("19,842 kb")) - 0.5;
    const QString mb = skin::FitFieldText(20'318'448, kRateUnits, narrower, m_fm, m_us);
    EXPECT_TRUE(mb.startsWith(QLatin1String("19.")) && mb.endsWith(QLatin1String(" Mb"))) << mb.toStdString();
}

TEST_F(FitFieldText, FollowsTheLocaleAndEndsAtTheLargestUnit)
{
    const QLocale de(QLocale::German, QLocale::Germany);
    EXPECT_EQ(Fit(20'318'448, skin::kRateUnits, QStringLiteral("19.842,23 kb"), de),
              QStringLiteral("19.842,23 kb"));
    EXPECT_EQ(Fit(11'123'750'000, skin::kKiloByteUnits, QStringLiteral("10,36 GB"), de),
              QStringLiteral("10,36 GB"));
    // 2^64 - 1 bytes are 16 EB, the largest unit; in a field too narrow for
    // anything, its shortest form, never a cut one.
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(Fit(most, skin::kKiloByteUnits, QStringLiteral("16.00 EB"), m_us), QStringLiteral("16.00 EB"));
    EXPECT_EQ(skin::FitFieldText(most, skin::kKiloByteUnits, 1, m_fm, m_us), QStringLiteral("16 EB"));
}

// --- the panels ------------------------------------------------------------------------

enum class Field { Rate, Sent, Received, TestResult, ConnectSpeed };

const char* Name(Field f)
{
    switch (f) {
    case Field::Rate: return "rate";
    case Field::Sent: return "kBytes sent";
    case Field::Received: return "kBytes received";
    case Field::TestResult: return "speed test";
    case Field::ConnectSpeed: return "connect speed";
    }
    return "?";
}

struct Case {
    Field field;
    std::uint64_t value;  // bits per second, or bytes since start
};

// Every field from nothing to the largest figures it can meet: 10 Gbit/s,
// 100 TB (and TiB), and the report's figures.
std::vector<Case> Cases()
{
    std::vector<Case> cases;
    // Bits per second for the three speed fields. The rate is bytes per 500 ms
    // x 16, so its values are multiples of 16.
    const std::uint64_t speeds[] = {
        16,                   // one byte per interval: 0.02 kb
        28'800, 53'328,       // a modem
        10'240'000,           // 10,000.00 kb: where the unit used to go
        20'318'448,           // the report's "19,842.23 kb"
        104'857'600,          // 100 Mbit/s (binary)
        1'001'413'536,        // the report's "977,942.9..." kb, about 1 Gbit/s
        kGbit, 2'500'000'000, // 1 and 2.5 Gbit/s
        10 * kGbit,           // 10 Gbit/s
    };
    for (const Field f : {Field::Rate, Field::TestResult, Field::ConnectSpeed}) {
        cases.push_back({f, 0});
        for (const std::uint64_t v : speeds)
            cases.push_back({f, v});
    }
    const std::uint64_t totals[] = {
        0, 1'023, 31'500, 1'048'575,
        10'239'999'999,          // 9,999,999.999 kBytes: 10,000,000 once rounded
        11'123'750'000,          // the report's "10,863,03..." kBytes: 10,863,037.11, 10.36 GB
        999'999'999'999,         // 1 TB less a byte
        kTB, 10 * kTB, 100 * kTB, 100 * kTiB,
        std::numeric_limits<std::uint64_t>::max(),
    };
    for (const Field f : {Field::Sent, Field::Received})
        for (const std::uint64_t v : totals)
            cases.push_back({f, v});
    return cases;
}

class PanelFields : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureApplication(); }
    void SetUp() override
    {
        auto& s = SettingsStore::Instance();
        s.Set(settings::SkinFolder, QString());
        s.Set(settings::MinNetStats, 0);
        s.Set(settings::MinConnStats, 0);
        // The program folder holds no skin: the built-in one shows.
        qputenv("VANTREL_PROGRAM_FOLDER", m_programDir.path().toUtf8());
        skin::ResetSkinFolderCache();
        m_frame = std::make_unique<QWidget>();
        m_frame->resize(184, 425);
    }
    void TearDown() override
    {
        m_frame.reset();
        qunsetenv("VANTREL_PROGRAM_FOLDER");
        CConnStatsWnd::SetSpeedTestHooks({}, {});
    }

    template <typename T>
    T* Make()
    {
        auto* p = new T();
        p->setParent(m_frame.get());
        EXPECT_TRUE(p->Create(m_frame.get(), 1));
        m_frame->show();
        return p;
    }

    // A panel showing `c`: the text its field shows, the exact figure behind
    // it, the field and its units.
    struct Shown {
        CSkinWnd* panel = nullptr;
        QString text;
        std::uint64_t exact = 0;
        QRect field;
        const skin::FieldUnits* units = nullptr;
    };
    Shown Show(const Case& c)
    {
        Shown s;
        if (c.field == Field::Rate || c.field == Field::Sent || c.field == Field::Received) {
            auto* net = Make<CNetStatsWnd>();
            net->SetTotals(0, 0);
            if (c.field == Field::Rate) {
                net->SetTotals(c.value / 16, 0);  // one interval of value / 16 bytes
                net->TakeSample();
                s = {net, net->RateText(), net->Model().RateBitsPerSecond(), CNetStatsWnd::kRateRect,
                     &skin::kRateUnits};
            } else if (c.field == Field::Sent) {
                net->SetTotals(c.value, 0);
                s = {net, net->SentText(), net->SentSinceStart(), CNetStatsWnd::kSentRect, &skin::kKiloByteUnits};
            } else {
                net->SetTotals(0, c.value);
                s = {net, net->ReceivedText(), net->ReceivedSinceStart(), CNetStatsWnd::kReceivedRect,
                     &skin::kKiloByteUnits};
            }
        } else {
            auto* conn = Make<CConnStatsWnd>();
            if (c.field == Field::TestResult) {
                // Bytes in the 10 s a test counts when its ticks are missing.
                conn->ApplySpeedTestOutcome({true, c.value / 8 * 10, 0, 0});
                s = {conn, conn->TestResultText(), conn->LastTestResult() * 8, CConnStatsWnd::kTestResultRect,
                     &skin::kRateUnits};
            } else {
                conn->SetConnectSpeed(c.value);
                s = {conn, conn->ConnectSpeedText(), conn->ConnectSpeed(), CConnStatsWnd::kConnectSpeedRect,
                     &skin::kConnectSpeedUnits};
            }
        }
        return s;
    }

    QTemporaryDir m_programDir;
    std::unique_ptr<QWidget> m_frame;
};

// What DrawFieldText logs about texts it had to cut (vantrel.skin.fields).
QStringList g_cut;
void CollectCut(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (qstrcmp(context.category, "vantrel.skin.fields") == 0)
        g_cut << message;
}

// Checks that `text` is a true figure of `exact` in `units`: a number, then
// the unit's name unless it is the field's unnamed base unit, and the number
// equal to exact / unit up to the rounding of the decimals it shows. A lost
// digit is off by a factor of ten, a missing unit name by 1000 or more.
::testing::AssertionResult TrueFigure(const QString& text, std::uint64_t exact, const skin::FieldUnits& units)
{
    if (text.contains(QChar(0x2026)) || text.contains(QLatin1String("...")))
        return ::testing::AssertionFailure() << "cut: " << text.toStdString();
    const QLocale locale;
    QString number = text;
    double unit = static_cast<double>(units.step);
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    if (space >= 0) {
        number = text.left(space);
        const QString name = text.mid(space + 1);
        std::size_t i = 0;
        while (i < units.names.size() && name != QLatin1String(units.names[i]))
            ++i;
        if (i == units.names.size())
            return ::testing::AssertionFailure() << "unknown unit in " << text.toStdString();
        if (i == 0 && !units.baseNamed)
            return ::testing::AssertionFailure() << "the picture names the base unit: " << text.toStdString();
        for (std::size_t k = 0; k < i; ++k)
            unit *= static_cast<double>(units.step);
    } else if (units.baseNamed) {
        return ::testing::AssertionFailure() << "no unit: " << text.toStdString();
    }
    bool ok = false;
    const double shown = locale.toDouble(number, &ok);
    if (!ok)
        return ::testing::AssertionFailure() << "not a number: " << text.toStdString();
    const qsizetype point = number.indexOf(locale.decimalPoint());
    const int decimals = point < 0 ? 0 : static_cast<int>(number.size() - point - 1);
    const double truth = static_cast<double>(exact) / unit;
    const double allowed = 0.5 * std::pow(10.0, -decimals) + 1e-9 * truth;
    if (std::abs(shown - truth) > allowed)
        return ::testing::AssertionFailure() << text.toStdString() << " for " << truth << " (" << exact << ")";
    return ::testing::AssertionSuccess();
}

TEST_F(PanelFields, EveryFigureFitsWholeAndTrueUpTo10GbitsAnd100TB)
{
    QLoggingCategory::setFilterRules(QStringLiteral("vantrel.skin.fields.debug=true"));
    g_cut.clear();
    const QtMessageHandler previous = qInstallMessageHandler(CollectCut);
    const double scale = ExpectedScale();
    for (const Case& c : Cases()) {
        SCOPED_TRACE(testing::Message() << Name(c.field) << " at " << c.value << ", scale " << scale);
        const Shown s = Show(c);
        ASSERT_NE(s.panel, nullptr);
        EXPECT_EQ(s.panel->devicePixelRatioF(), scale) << "the run is not at the scale it claims";
        // Measured with the font and device the panel draws with.
        const QFontMetricsF fm(MakePanelFont(PrimaryScreenDpi()), s.panel);
        EXPECT_LE(fm.horizontalAdvance(s.text), s.field.width()) << s.text.toStdString();
        if (c.value == 0 && c.field == Field::TestResult) {
            EXPECT_EQ(s.text, QStringLiteral("<= Run Test"));
        } else if (c.value == 0 && c.field == Field::ConnectSpeed) {
            EXPECT_EQ(s.text, QStringLiteral("N/A"));
        } else {
            EXPECT_TRUE(TrueFigure(s.text, s.exact, *s.units));
            // The text of old (two decimals in the base unit) wherever it fits.
            const QString old = skin::FieldTextAt(s.exact, *s.units, 0, 2);
            if (fm.horizontalAdvance(old) <= s.field.width()) {
                EXPECT_EQ(s.text, old);
            }
        }
        // Drawn: nothing cut on the way to the screen.
        const QPixmap picture = s.panel->grab();
        EXPECT_EQ(picture.devicePixelRatio(), scale);
        EXPECT_TRUE(g_cut.isEmpty()) << g_cut.join(QLatin1Char('\n')).toStdString();
        g_cut.clear();
        delete s.panel;
    }
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
}

TEST_F(PanelFields, TooltipsGiveTheExactCounts)
{
    auto* net = Make<CNetStatsWnd>();
    net->SetTotals(0, 0);
    net->SetTotals(1'269'903, 0);
    net->TakeSample();  // 1,269,903 bytes in 500 ms: the report's 19,842.23 kb
    net->SetTotals(100 * kTB, 11'123'750'000);  // the since-start counts move at once
    const std::pair<QRect, const char*> tips[] = {
        {CNetStatsWnd::kRateRect, "20,318,448 bits per second"},
        {CNetStatsWnd::kSentRect, "100,000,000,000,000 bytes sent since start"},
        {CNetStatsWnd::kReceivedRect, "11,123,750,000 bytes received since start"},
    };
    for (const auto& [field, text] : tips) {
        const CSkinWnd::FieldTip tip = net->FieldToolTipAt(field.center());
        EXPECT_EQ(tip.text, QString::fromLatin1(text));
        EXPECT_EQ(tip.field, field) << "the tip goes when the pointer leaves the field";
    }
    EXPECT_TRUE(net->FieldToolTipAt(QPoint(60, 90)).text.isEmpty()) << "the graph keeps the panel's tooltip";

    // What the panel shows when asked: the figure's tip over a figure, the
    // panel's own elsewhere.
    net->setToolTip(QStringLiteral("panel"));
    const auto ask = [&](QPoint at) {
        QHelpEvent help(QEvent::ToolTip, at, net->mapToGlobal(at));
        QApplication::sendEvent(net, &help);
        const QString shown = QToolTip::text();
        QToolTip::hideText();
        return shown;
    };
    EXPECT_EQ(ask(CNetStatsWnd::kReceivedRect.center()), QStringLiteral("11,123,750,000 bytes received since start"));
    EXPECT_EQ(ask(QPoint(60, 90)), QStringLiteral("panel"));

    auto* conn = Make<CConnStatsWnd>();
    EXPECT_TRUE(conn->FieldToolTipAt(CConnStatsWnd::kTestResultRect.center()).text.isEmpty())
        << "no figure before the first test";
    EXPECT_TRUE(conn->FieldToolTipAt(CConnStatsWnd::kConnectSpeedRect.center()).text.isEmpty()) << "N/A";
    conn->ApplySpeedTestOutcome({true, 12'500'000'000, 0, 0});  // 10 Gbit/s for 10 s
    conn->SetConnectSpeed(53'333);
    EXPECT_EQ(conn->FieldToolTipAt(CConnStatsWnd::kTestResultRect.center()).text,
              QStringLiteral("10,000,000,000 bits per second"));
    EXPECT_EQ(conn->FieldToolTipAt(CConnStatsWnd::kConnectSpeedRect.center()).text,
              QStringLiteral("53,333 bits per second"));

    // The tray tooltip already carries the exact byte counts; at the largest
    // counts it stays within the 127 characters every tray host shows.
    TrayTooltipInputs tip;
    tip.sentSinceStart = std::numeric_limits<std::uint64_t>::max();
    tip.receivedSinceStart = 100 * kTB;
    const QString text = TrayTooltipText(tip);
    EXPECT_TRUE(text.contains(QLatin1String("18446744073709551615"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("100000000000000"))) << text.toStdString();
    EXPECT_LE(text.size(), 127);
}

}  // namespace
}  // namespace vantrel
