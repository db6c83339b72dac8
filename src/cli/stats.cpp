// vantrelctl stats: one line per statistics tick, as the main window gets it.
#include "cli/Subcommand.h"
#include "core/SettingsStore.h"
#include "monitor/BusiestConnection.h"
#include "monitor/CIpIgnoreList.h"
#include "monitor/CStatThread.h"
#include "monitor/IpAddress.h"
#include "monitor/SleepWatcher.h"
#include "skin/NetStatsModel.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace vantrel::cli {
namespace {

// Collects one tick's calls and prints them as one line when the tick ends.
class PrintingTarget : public QObject, public IStatTarget {
public:
    PrintingTarget(bool json, qint64 count) : m_json(json), m_left(count)
    {
        // The rate as the panel shows it: the same model, sampled on the
        // same 500 ms cadence as the main window's display timer.
        m_sampler.setInterval(1000 / NetStatsModel::kIntervalsPerSecond);
        QObject::connect(&m_sampler, &QTimer::timeout, this, [this] {
            if (m_haveTotals)
                m_model.TakeSample();
        });
        m_sampler.start();
        // Awake again after a suspend: the rate starts afresh from the next
        // reading (where there is a system bus to hear it on).
        QObject::connect(&m_sleep, &SleepWatcher::Resumed, this, [this] { m_model.Rebase(); });
    }

    QObject* TargetObject() override { return this; }
    void SetTotals(quint64 sent, quint64 received) override
    {
        m_sent = sent;
        m_received = received;
        m_model.SetTotals(sent, received);
        m_haveTotals = true;
    }
    void SetReading(const TotalsReading& reading) override
    {
        m_sent = reading.sent;
        m_received = reading.received;
        m_interfaces = reading.interfaces;
        m_model.SetReading(reading);
        m_haveTotals = true;
    }
    void SetUserIP(const QString& text) override { m_user = text; }
    void SetWebsiteIP(quint32 address, const QString&) override { m_website = IpAddr::V4(address); }
    void SetWebsite(const IpAddr& address, const QString&) override { m_website = address; }
    void SetWebsiteRtt(std::optional<quint32> rtt) override { m_rtt = rtt; }
    void SetWebsiteName(const QString& name) override { Print(true, name); }
    void DimWebsite() override { Print(false, {}); }

private:
    void Print(bool website, const QString& name)
    {
        if (m_left == 0)
            return;
        // Kilobits per second, as the panel shows it, once a whole interval
        // has been measured: before that any figure would be a guess.
        const QByteArray rate = QByteArray::number(m_model.RateBitsPerSecond() / 1024.0, 'f', 2);
        QByteArray line;
        if (m_json) {
            // "interfaces": the links counted into the totals.
            QByteArray names;
            for (const QByteArray& name : m_interfaces)
                names += (names.isEmpty() ? "" : ", ") + JsonString(QString::fromUtf8(name));
            line = "{\"sent\": " + QByteArray::number(m_sent) + ", \"received\": " + QByteArray::number(m_received) +
                   ", \"rate\": " + (m_model.RateKnown() ? rate : QByteArray("null")) + ", \"interfaces\": [" +
                   names + "], \"user_ip\": " + JsonString(m_user) + ", \"website\": ";
            // "rtt_ms": the kernel's round-trip estimate of the website's
            // connection for the way it moves data (the receiver's while it
            // downloads), null when that estimate is not measured yet.
            line += website ? "{\"address\": " + JsonString(FormatIp(m_website)) +
                                  ", \"family\": " + (m_website.IsV6() ? "6" : "4") + ", \"name\": " +
                                  JsonString(name) + ", \"rtt_ms\": " +
                                  (m_rtt ? QByteArray::number(double(*m_rtt) / 1000.0, 'f', 3) : QByteArray("null")) +
                                  "}"
                            : QByteArray("null");
            line += "}";
        } else {
            line = "sent=" + QByteArray::number(m_sent) + " received=" + QByteArray::number(m_received) +
                   (m_model.RateKnown() ? " rate=" + rate : QByteArray()) + " user_ip=" + m_user.toUtf8() +
                   " website=";
            line += website ? FormatIp(m_website).toUtf8() + " name=" + name.toUtf8() : QByteArray("none");
        }
        std::printf("%s\n", line.constData());
        // Flushed at each tick, so a reader sees it at once and an output
        // that fails (a full disk, a closed descriptor) ends the run: without
        // --count nothing else would.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            m_left = 0;
            QCoreApplication::quit();
            return;
        }
        if (m_left > 0 && --m_left == 0)
            QCoreApplication::quit();
    }

    const bool m_json;
    qint64 m_left;  // lines still to print; negative: no end
    quint64 m_sent = 0;
    quint64 m_received = 0;
    QString m_user;
    IpAddr m_website;
    std::optional<quint32> m_rtt;  // microseconds
    std::vector<QByteArray> m_interfaces;
    NetStatsModel m_model;
    bool m_haveTotals = false;
    QTimer m_sampler;
    SleepWatcher m_sleep;
};

int RunStats(const QStringList& arguments)
{
    QStringList args = arguments;
    const bool json = TakeFlag(args, QStringLiteral("--json"));
    qint64 count = -1;
    if (args.contains(QStringLiteral("--count"))) {
        const QString text = TakeOption(args, QStringLiteral("--count"));
        bool ok = false;
        count = text.toLongLong(&ok);
        if (!ok || count <= 0)
            return UsageError(QStringLiteral("--count needs a positive number"));
    }
    if (!args.isEmpty())
        return UsageError(QStringLiteral("stats: unexpected argument '%1'").arg(args.first()));
    if (StdoutWasClosed())
        return FinishOutput(1);  // no tick could be told to anyone

    CIpIgnoreList ignoreList;
    QString error;
    if (!ignoreList.Load(&error) && !error.isEmpty())
        std::fprintf(stderr, "vantrelctl: ignore list not used: %s\n", qPrintable(error));

    PrintingTarget target(json, count);
    CStatThread stats(ignoreList);
    if (!stats.Start()) {
        const QString reason = QStringLiteral("Unable to start background thread");
        if (json)
            PrintFailureJson(reason);
        PrintError(reason);
        return FinishOutput(1);
    }
    // The website as the monitor chooses it: the same setting.
    stats.SetWebsiteRule(WebsiteRuleFromSetting(SettingsStore::Instance().Get(settings::WebsiteRule)));
    // The links counted as the monitor counts them: the same setting.
    stats.SetLinkChoice(LinkChoice::Stored());
    stats.SetTarget(&target);
    QCoreApplication::exec();
    stats.SetTarget(nullptr);
    if (!stats.Stop(std::chrono::steady_clock::now() + std::chrono::seconds(2))) {
        // A tick stuck in a network call: leave it, the process ends anyway.
        std::_Exit(FinishOutput(0));
    }
    return FinishOutput(0);
}

Registration reg{"stats", "stats [--count N] [--json]",
                 "one line per statistics tick: totals, rate, user IP, website", &RunStats};

}  // namespace
}  // namespace vantrel::cli
