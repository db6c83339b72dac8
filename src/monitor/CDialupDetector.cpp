#include "monitor/CDialupDetector.h"

#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <limits>

namespace vantrel {

namespace {

// sysfs attributes are a line of text; anything longer than this is not one.
constexpr qint64 kMaxAttributeBytes = 64;

// The attribute's text, or empty when it is missing, unreadable (a PPP link's
// `speed` fails with EINVAL), too long to be an attribute or no regular file
// (a named pipe in a test tree must not block the once-a-second check).
QByteArray ReadAttribute(const QString& path)
{
    FileReadResult r = ReadAttributeFile(path, kMaxAttributeBytes);
    return r.Ok() ? std::move(r.bytes) : QByteArray();
}

}  // namespace

CDialupDetector::CDialupDetector(QString sysfsRoot) : m_root(std::move(sysfsRoot))
{
    if (m_root.isEmpty())
        m_root = qEnvironmentVariable("VANTREL_SYSFS_ROOT", QStringLiteral("/sys"));
}

CDialupDetector::~CDialupDetector() = default;

bool CDialupDetector::CheckRoot(QString* error) const
{
    const QString net = m_root + QStringLiteral("/class/net");
    if (QFileInfo(net).isDir())
        return true;
    if (error)
        *error = QStringLiteral("%1 is not a folder: no network links can be read under the sysfs root %2")
                     .arg(net, m_root);
    return false;
}

std::optional<std::int64_t> CDialupDetector::ParseNumber(const QByteArray& text, bool hex)
{
    const QByteArray t = text.trimmed();
    qsizetype i = 0;
    if (hex) {
        if (t.size() < 3 || t[0] != '0' || (t[1] != 'x' && t[1] != 'X'))
            return std::nullopt;
        i = 2;
    }
    if (i >= t.size())
        return std::nullopt;
    const int base = hex ? 16 : 10;
    std::int64_t value = 0;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / base)
            return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

CDialupDetector::Link CDialupDetector::ParseLink(const QString& name, const QByteArray& type,
                                                 const QByteArray& flags,
                                                 const QByteArray& operstate,
                                                 const QByteArray& speed)
{
    Link link;
    link.name = name;
    const auto linkType = ParseNumber(type);
    link.type = linkType && *linkType <= std::numeric_limits<int>::max() ? int(*linkType) : -1;
    if (link.type != kLinkTypePpp && link.type != kLinkTypeRawIp)
        return link;

    const auto linkFlags = ParseNumber(flags, true);
    const bool upAndRunning =
        linkFlags && (*linkFlags & IFF_UP) != 0 && (*linkFlags & IFF_RUNNING) != 0;
    // An unreadable operstate does not veto: the flags already say running.
    const bool down = operstate.trimmed() == "down";
    link.connected = upAndRunning && !down;
    if (!link.connected)
        return link;

    // `speed` is in megabits per second; -1 (SPEED_UNKNOWN) and refusals give
    // no rate.
    constexpr std::int64_t kBitsPerMegabit = 1000000;
    const auto megabits = ParseNumber(speed);
    if (megabits && *megabits > 0 &&
        *megabits <= std::numeric_limits<std::int64_t>::max() / kBitsPerMegabit)
        link.rate = std::uint64_t(*megabits * kBitsPerMegabit);
    return link;
}

namespace {

// For the machine's own /sys: the links read last, and a netlink socket that
// hears of every change to a link (made, removed, renamed, up, down, carrier):
// while it heard nothing, the links are what they were, and a host with a
// thousand veth links reads no folder of a thousand entries twice a second.
// A sysfs root of tests is a folder that no notification describes: read
// every time.
struct LinkSnapshot {
    QMutex lock;
    int events = -1;
    bool valid = false;
    std::vector<CDialupDetector::Link> links;
};

LinkSnapshot& Snapshot()
{
    static LinkSnapshot snapshot;
    return snapshot;
}

// True when the links may have changed since the last call (or nothing can
// tell); drains what came.
bool LinksMayHaveChanged(LinkSnapshot& s)
{
    if (s.events < 0) {
        s.events = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_LINK;
        if (s.events >= 0 && bind(s.events, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            close(s.events);
            s.events = -1;
        }
        return true;  // subscribed just now: what came before is unknown
    }
    char buffer[8192];
    bool changed = false;
    for (int i = 0; i < 4096; ++i) {
        const ssize_t n = recv(s.events, buffer, sizeof buffer, 0);
        if (n > 0) {
            changed = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return changed || (n < 0 && errno == ENOBUFS);  // ENOBUFS: some were lost
    }
    return true;
}

}  // namespace

std::vector<CDialupDetector::Link> CDialupDetector::Links() const
{
    if (m_root == QLatin1String("/sys")) {
        LinkSnapshot& s = Snapshot();
        QMutexLocker locker(&s.lock);
        if (!LinksMayHaveChanged(s) && s.valid && s.events >= 0)
            return s.links;
        s.links = ReadLinks();
        s.valid = s.events >= 0;
        return s.links;
    }
    return ReadLinks();
}

std::vector<CDialupDetector::Link> CDialupDetector::ReadLinks() const
{
    std::vector<Link> links;
    const QDir net(m_root + QStringLiteral("/class/net"));
    const QStringList names =
        net.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& name : names) {
        const QString base = net.filePath(name) + QLatin1Char('/');
        const QByteArray type = ReadAttribute(base + QStringLiteral("type"));
        const auto linkType = ParseNumber(type);
        if (!linkType || (*linkType != kLinkTypePpp && *linkType != kLinkTypeRawIp)) {
            links.push_back(ParseLink(name, type, {}, {}, {}));
            continue;  // no need to read the rest of an Ethernet link
        }
        links.push_back(ParseLink(name, type, ReadAttribute(base + QStringLiteral("flags")),
                                  ReadAttribute(base + QStringLiteral("operstate")),
                                  ReadAttribute(base + QStringLiteral("speed"))));
    }
    return links;
}

bool CDialupDetector::IsConnected(std::uint32_t* speed) const
{
    if (speed)
        *speed = 0;
    constexpr std::uint64_t kMaxSpeed = std::numeric_limits<std::uint32_t>::max();
    bool connected = false;
    std::uint64_t total = 0;
    for (const Link& link : Links()) {
        if (!link.connected)
            continue;
        connected = true;
        if (!speed)
            return true;
        // The sum saturates: a wrapped 32-bit rate would be plainly wrong.
        total = std::min<std::uint64_t>(total + std::min<std::uint64_t>(link.rate, kMaxSpeed),
                                        kMaxSpeed);
    }
    if (speed)
        *speed = std::uint32_t(total);
    return connected;
}

}  // namespace vantrel
