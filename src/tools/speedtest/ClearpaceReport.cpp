#include "tools/speedtest/ClearpaceReport.h"

#include "core/SettingsStore.h"
#include "core/Strings.h"
#include "platform/Prompt.h"
#include "platform/SafeFile.h"
#include "platform/Shell.h"
#include "tools/speedtest/SpeedTestLog.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>

#include <cmath>

namespace vantrel {
namespace {

// At most this many characters of a record's time, as the page always had.
constexpr qsizetype kMaxTimeText = 128;

// "%.2f" rounding halves away from zero: 28,800 bps is 28.125 K and reads 28.13.
QString TwoDecimals(double value)
{
    const long long hundredths = std::llround(value * 100.0);
    return QString::asprintf("%lld.%02lld", hundredths / 100, hundredths % 100);
}

QByteArray Latin1(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x100)
            out.append(char(c.unicode()));
        else
            out.append("&#" + QByteArray::number(c.unicode()) + ';');
    }
    return out;
}

QString Escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

}  // namespace

ReportSelection SelectReportRecords(const std::vector<CClearpaceObject>& records)
{
    ReportSelection s;
    const std::size_t n = records.size();
    const std::size_t first = n > kGraphSlots ? n - kGraphSlots : 0;
    for (std::size_t i = 0; i < kGraphSlots && first + i < n; ++i) {
        s.shown.push_back(records[first + i]);
        s.rates[i] = records[first + i].m_rate;
    }
    return s;
}

QString ReportTimeText(std::uint32_t time)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(qint64(time), Qt::LocalTime);
    if (!when.isValid())
        return {};
    return QLocale::system().toString(when, QLocale::LongFormat).left(kMaxTimeText);
}

QByteArray BuildClearpaceReportHtml(const std::vector<CClearpaceObject>& shown,
                                    const std::function<QString(std::uint32_t)>& timeText)
{
    using strings::Load;
    const QString font = Load(strings::IDS_REPORT_FONT);
    QString t;
    t += QStringLiteral("<HTML><HEAD>\n");
    t += QStringLiteral("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=%1\">\n")
             .arg(Load(strings::IDS_CHARSET));
    t += QStringLiteral("</HEAD><BODY bgColor=black>\n");
    // The picture comes from the content server: not with the content switched off.
    if (SettingsStore::Instance().Get(settings::ContentThread) != 0)
        t += QStringLiteral("<h1 align=\"center\"><a href=\"%1\"><img src=\"%2\" border=\"0\"></a></h1>\n")
                 .arg(Load(strings::IDS_REPORT_LINK_URL), Load(strings::IDS_REPORT_IMAGE_URL));
    t += QStringLiteral("<B><FONT FACE=\"%1\" SIZE=6 COLOR=\"#FFFFFF\"><P ALIGN=\"CENTER\">").arg(font);
    t += Load(strings::IDS_REPORT_HEADING);
    t += QStringLiteral("</P></FONT>\n");
    t += QStringLiteral("<P ALIGN=\"CENTER\"><IMG SRC=\"Graph.jpg\"></P>\n");
    t += QStringLiteral("<B><FONT FACE=\"%1\" SIZE=4 COLOR=\"#FFFFFF\">\n").arg(font);
    t += QStringLiteral("<CENTER><TABLE BORDER=1 CELLSPACING=1 CELLPADDING=2 WIDTH=590>\n");
    t += QStringLiteral("<TR>\n<TD COLSPAN=3 BGCOLOR=SKYBLUE ALIGN=CENTER>\n");
    t += QStringLiteral("<FONT SIZE=4 FACE=\"%1\"><P><I>\n").arg(Load(strings::IDS_REPORT_HEADING_FONT));
    t += QStringLiteral("<STRONG>");
    t += Load(strings::IDS_REPORT_TABLE_HEADING);
    t += QStringLiteral("</STRONG></I></FONT></TD>\n</TR>\n");
    auto cell = [&](int width, const QString& text) {
        t += QStringLiteral("<TD WIDTH=\"%1%\"><FONT SIZE=2 COLOR=\"#FFFFFF\"><P>%2</FONT></TD>\n")
                 .arg(width)
                 .arg(text);
    };
    int number = 1;
    for (const CClearpaceObject& record : shown) {
        t += QStringLiteral("<TR>\n");
        cell(10, QString::number(number++));
        cell(50, Escaped(timeText(record.m_time)));
        // The rate as unsigned: rates above 2,147,483,647 bps stay positive.
        cell(40, QStringLiteral("(%1k) %2 bps")
                     .arg(TwoDecimals(double(record.m_rate) / 1024.0))
                     .arg(record.m_rate));
        t += QStringLiteral("</TR>\n");
    }
    t += QStringLiteral("</TABLE></CENTER>\n");
    t += QStringLiteral("<P><FONT FACE=%1 SIZE=1 COLOR=\"#FFFFFF\">%2<P>\n")
             .arg(font, Load(strings::IDS_REPORT_FOOTER));
    t += QStringLiteral("</BODY></HTML>\n");
    t.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return Latin1(t);
}

ReportOutcome WriteClearpaceReport(const QString& historyPath)
{
    ReportOutcome outcome;
    std::vector<CClearpaceObject> records;
    {
        // Saved at once (unchanged, or as a new empty history when the file
        // was missing or unreadable), so that its lock is not held while the
        // files are written or a message is shown. A report only reads: it
        // does not wait for the lock, and reads without it (a read-only
        // folder, or a test that is saving its result right now) rather than
        // taking the results for missing; it then saves nothing.
        CClearpaceHistory history(historyPath, std::chrono::milliseconds(0));
        records = history.Records();
        if (!history.LoadError().isEmpty()) {
            outcome.result = ReportResult::HistoryUnreadable;
            outcome.error = history.LoadError();
            return outcome;
        }
    }
    if (records.size() < std::size_t(kReportMinResults))
        return outcome;

    const ReportSelection selection = SelectReportRecords(records);
    CReportGraph graph;
    graph.Draw(kReportGraphWidth, kReportGraphHeight, selection.rates);
    if (!graph.WriteJpeg(QString::fromLatin1(kReportGraphFile), &outcome.graphError))
        qCWarning(lcSpeedTest, "%s", qPrintable(outcome.graphError));

    const QByteArray page = BuildClearpaceReportHtml(selection.shown);
    // Never through a link: one in the page's place is refused.
    const FileWriteResult written = WriteFileAtomically(QString::fromLatin1(kReportPageFile), page);
    if (!written.Ok()) {
        outcome.result = ReportResult::PageFailed;
        outcome.error = written.message;
        return outcome;
    }
    outcome.result = ReportResult::Written;
    return outcome;
}

void ShowClearpaceReport()
{
    const ReportOutcome outcome = WriteClearpaceReport();
    switch (outcome.result) {
    case ReportResult::TooFew:
        MessageBox(strings::Load(strings::IDS_REPORT_TOO_FEW), QString(), PromptButtons::Ok,
                   PromptIcon::Information);
        return;
    case ReportResult::HistoryUnreadable:
        MessageBox(QString::fromLatin1(strings::kReportHistoryUnreadable).arg(outcome.error), QString(),
                   PromptButtons::Ok, PromptIcon::Warning);
        return;
    case ReportResult::PageFailed:
        // The page cannot be shown: say so rather than open an old one.
        MessageBox(QStringLiteral("The report could not be written.\n%1").arg(outcome.error),
                   QString(), PromptButtons::Ok, PromptIcon::Warning);
        return;
    case ReportResult::Written:
        if (!Shell().OpenLocalFile(QString::fromLatin1(kReportPageFile)))
            MessageBox(QString::fromLatin1(strings::kReportNotOpened)
                           .arg(QDir::current().absoluteFilePath(QString::fromLatin1(kReportPageFile))),
                       QString(), PromptButtons::Ok, PromptIcon::Warning);
        return;
    }
}

}  // namespace vantrel
