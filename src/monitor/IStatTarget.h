#pragma once
// What the statistics thread feeds: the main window implements this and hands
// itself to CStatThread::SetTarget(). Every call arrives on the thread of
// TargetObject() (the main thread for a window) while the statistics thread
// waits, in this order per tick:
//
//   SetReading(reading)            every tick (by default SetTotals)
//   SetUserIP(text)                every tick
//   DimWebsite()                   a tick without a website, or
//   SetWebsite(address, text)      a tick with one, then
//   SetWebsiteRtt(rtt)
//   SetWebsiteName(name)
//
// Once TargetObject() is destroyed no further call is made.
#include "monitor/IpAddress.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <optional>
#include <vector>

class QObject;

namespace vantrel {

// One tick's octet totals with what is needed to turn two of them into a
// rate that tells the truth: when they were read, on the monotonic clock
// (which stops while the machine sleeps) and on the boot-time clock (which
// does not), and how fast the counted links can go at most.
struct TotalsReading {
    quint64 sent = 0;      // octets, as SetTotals
    quint64 received = 0;  // octets
    std::chrono::steady_clock::time_point monotonic{};  // CLOCK_MONOTONIC at the reading
    std::chrono::nanoseconds boottime{0};                // CLOCK_BOOTTIME at the reading
    // The counted interfaces' link speeds added up, in octets per second
    // (sysfs "speed"); 0 when any of them does not say.
    quint64 capacity = 0;
    // The names of the interfaces counted into the totals (empty through SNMP,
    // which names none).
    std::vector<QByteArray> interfaces;
    // Only the totals are known (a reading made without clocks): the model
    // then takes every sample as one whole interval.
    bool Timed() const { return monotonic != std::chrono::steady_clock::time_point{}; }
};

class IStatTarget {
public:
    virtual ~IStatTarget() = default;

    // The QObject whose thread receives the calls and whose destruction ends
    // them (usually the window itself: `return this;`).
    virtual QObject* TargetObject() = 0;

    // Octets sent and received by the counted interfaces: 64-bit totals
    // that never wrap and never jump when a link goes away (see CounterTotals).
    virtual void SetTotals(quint64 sent, quint64 received) = 0;
    // The totals with their clocks and the counted links (see TotalsReading).
    virtual void SetReading(const TotalsReading& reading) { SetTotals(reading.sent, reading.received); }
    // The user's address as dotted text, "NO IP" or "N/A".
    virtual void SetUserIP(const QString& text) = 0;
    // The website: its address (four bytes in network order read as one
    // little-endian value; 127.0.0.1 is 0x0100007F) and its dotted text.
    virtual void SetWebsiteIP(quint32 address, const QString& text) = 0;
    // The website of either family and its text (dotted, or RFC 5952 for
    // IPv6). A target that knows only IPv4 gets SetWebsiteIP with the
    // address 0 for an IPv6 website.
    virtual void SetWebsite(const IpAddr& address, const QString& text) { SetWebsiteIP(address.V4Value(), text); }
    // The round-trip time of the website's connection in microseconds, as the
    // kernel measures it; nothing when unknown.
    virtual void SetWebsiteRtt(std::optional<quint32> rtt) { Q_UNUSED(rtt); }
    // The website's host name, or "N/A" while it is not known.
    virtual void SetWebsiteName(const QString& name) = 0;
    // No established connection qualifies as the website this tick.
    virtual void DimWebsite() = 0;
};

}  // namespace vantrel
