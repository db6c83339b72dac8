#pragma once
// What the statistics thread feeds: the main window implements this and hands
// itself to CStatThread::SetTarget(). Every call arrives on the thread of
// TargetObject() (the main thread for a window) while the statistics thread
// waits, in this order per tick:
//
//   SetTotals(sent, received)      every tick
//   SetUserIP(text)                every tick
//   DimWebsite()                   a tick without a website, or
//   SetWebsiteIP(address, text)    a tick with one, then
//   SetWebsiteName(name)
//
// Once TargetObject() is destroyed no further call is made.
#include <QString>
#include <QtGlobal>

class QObject;

namespace vantrel {

class IStatTarget {
public:
    virtual ~IStatTarget() = default;

    // The QObject whose thread receives the calls and whose destruction ends
    // them (usually the window itself: `return this;`).
    virtual QObject* TargetObject() = 0;

    // Octets sent and received by all non-loopback interfaces: 64-bit totals
    // that never wrap and never jump when a link goes away (see CounterTotals).
    virtual void SetTotals(quint64 sent, quint64 received) = 0;
    // The user's address as dotted text, "NO IP" or "N/A".
    virtual void SetUserIP(const QString& text) = 0;
    // The website: its address (four bytes in network order read as one
    // little-endian value; 127.0.0.1 is 0x0100007F) and its dotted text.
    virtual void SetWebsiteIP(quint32 address, const QString& text) = 0;
    // The website's host name, or "N/A" while it is not known.
    virtual void SetWebsiteName(const QString& name) = 0;
    // No established connection qualifies as the website this tick.
    virtual void DimWebsite() = 0;
};

}  // namespace vantrel
