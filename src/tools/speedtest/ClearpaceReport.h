#pragma once
// The speed report: the last ten results of the history as "Graph.jpg" and
// "Clearpace.htm" in the current directory, the page opened in the browser.
#include "tools/speedtest/CClearpaceHistory.h"
#include "tools/speedtest/CReportGraph.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace vantrel {

inline constexpr const char* kReportPageFile = "Clearpace.htm";
inline constexpr const char* kReportGraphFile = "Graph.jpg";
inline constexpr int kReportGraphWidth = 563;
inline constexpr int kReportGraphHeight = 270;
// The report needs a line, so two results at least.
inline constexpr int kReportMinResults = 2;

// The last ten records (or all, when fewer), oldest first, and their rates
// in the graph's ten slots (0 for slots without a record).
struct ReportSelection {
    std::vector<CClearpaceObject> shown;
    GraphRates rates{};
};
ReportSelection SelectReportRecords(const std::vector<CClearpaceObject>& records);

// A record's time in the locale's long date and time form, local time, at
// most 128 characters; empty when the time cannot be converted.
QString ReportTimeText(std::uint32_t time);

// The page, in ISO 8859-1 with CR LF line ends (a character outside it is
// written as a numeric character reference).
QByteArray BuildClearpaceReportHtml(
    const std::vector<CClearpaceObject>& shown,
    const std::function<QString(std::uint32_t)>& timeText = &ReportTimeText);

enum class ReportResult {
    TooFew,       // fewer than two results: nothing written
    HistoryUnreadable,  // the history exists but could not be read (error says why): nothing written
    Written,      // the page was written (the graph too, unless graphError says why not)
    PageFailed,   // the page could not be written (error says why)
};
struct ReportOutcome {
    ReportResult result = ReportResult::TooFew;
    QString error;       // why the page (or the history, when unreadable) was not written
    QString graphError;  // why "Graph.jpg" was not written (an older one stays)
};

// Loads the history, writes the two files into the current directory and
// saves the history again (which replaces a missing or unreadable file with a
// readable one).
ReportOutcome WriteClearpaceReport(const QString& historyPath =
                                       QString::fromLatin1(CClearpaceHistory::kFileName));

// The Show report command: WriteClearpaceReport, then the page in the
// browser, or the message that two results are needed, or that the history
// could not be read.
void ShowClearpaceReport();

}  // namespace vantrel
