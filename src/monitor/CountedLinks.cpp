#include "monitor/CountedLinks.h"

#include "core/SettingsStore.h"
#include "platform/SafeFile.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace vantrel {
namespace {

constexpr int kArphrdPpp = 512;
constexpr int kArphrdRawIp = 519;  // mobile broadband modems
constexpr int kArphrdLoopback = 772;

// A sysfs attribute is one short line.
constexpr qint64 kMaxAttributeBytes = 64;
// /proc/net/pppoe: a header and about 40 bytes a session; a machine with
// thousands of sessions is a concentrator, not a desktop.
constexpr qint64 kMaxPppoeBytes = 1024 * 1024;

bool Contains(const std::vector<QByteArray>& names, const QByteArray& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

quint64 AddSpeeds(const std::vector<quint64>& speeds)
{
    quint64 sum = 0;
    for (const quint64 s : speeds) {
        if (s == 0 || sum > std::numeric_limits<quint64>::max() - s)
            return 0;
        sum += s;
    }
    return speeds.empty() ? 0 : sum;
}

LinkChoice LinkChoice::FromSettings(int automatic, const QString& names)
{
    LinkChoice c;
    c.automatic = automatic != 0;
    for (const QString& n : names.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QByteArray name = n.toUtf8();
        if (!Contains(c.names, name))
            c.names.push_back(name);
    }
    return c;
}

LinkChoice LinkChoice::Stored()
{
    SettingsStore& store = SettingsStore::Instance();
    return FromSettings(store.Get(settings::CountAutomatic), store.Get(settings::CountInterfaces));
}

QString LinkChoice::NamesText() const
{
    QStringList list;
    for (const QByteArray& n : names)
        list << QString::fromUtf8(n);
    return list.join(QLatin1Char(' '));
}

CountedLinks ChooseCountedLinks(const std::vector<LinkFacts>& links, const LinkChoice& choice,
                                const std::vector<QByteArray>& pppoeDevices)
{
    CountedLinks out;
    std::vector<quint64> speeds;
    const auto take = [&](const LinkFacts& l) {
        speeds.push_back(l.speed);
        out.indexes.push_back(l.index);
        out.names.push_back(l.name);
    };
    if (!choice.automatic) {
        out.basis = CountedLinks::Basis::Chosen;
        for (const LinkFacts& l : links) {
            if (Contains(choice.names, l.name))
                take(l);
        }
        out.capacity = AddSpeeds(speeds);
        return out;
    }
    out.basis = CountedLinks::Basis::Devices;
    for (const LinkFacts& l : links) {
        if (l.linkType != kArphrdLoopback && l.device)
            take(l);
    }
    const auto isCounted = [&](quint32 index) {
        return std::find(out.indexes.begin(), out.indexes.end(), index) != out.indexes.end();
    };
    bool pppoeOverCounted = false;
    for (const QByteArray& d : pppoeDevices)
        pppoeOverCounted = pppoeOverCounted || Contains(out.names, d);
    for (const LinkFacts& l : links) {
        const bool dialup = l.linkType == kArphrdPpp || l.linkType == kArphrdRawIp;
        if (dialup && !l.device && !(l.parentIndex && isCounted(l.parentIndex)) && !pppoeOverCounted)
            take(l);
    }
    if (out.indexes.empty()) {
        out.basis = CountedLinks::Basis::DefaultRoutes;
        for (const LinkFacts& l : links) {
            if (l.linkType != kArphrdLoopback && l.defaultRoute)
                take(l);
        }
    }
    if (out.indexes.empty()) {
        // No way out at all (a network of namespaces or a LAN without a
        // gateway): whatever moves is the machine's traffic, as before.
        out.basis = CountedLinks::Basis::AllButLoopback;
        for (const LinkFacts& l : links) {
            if (l.linkType != kArphrdLoopback)
                take(l);
        }
    }
    out.capacity = AddSpeeds(speeds);
    return out;
}

SysfsLinks::SysfsLinks(QString root) : m_root(std::move(root))
{
    if (m_root.isEmpty())
        m_root = qEnvironmentVariable("VANTREL_SYSFS_ROOT", QStringLiteral("/sys"));
}

QString SysfsLinks::Path(const QByteArray& name, const char* attribute) const
{
    // The kernel refuses these names; a name from anywhere else never leaves
    // class/net.
    if (name.isEmpty() || name.contains('/') || name == "." || name == "..")
        return {};
    return m_root + QStringLiteral("/class/net/") + QString::fromUtf8(name) + QLatin1Char('/') +
           QLatin1String(attribute);
}

bool SysfsLinks::HasDevice(const QByteArray& name) const
{
    const QString path = Path(name, "device");
    // A symbolic link in sysfs, a folder in a fixture: either names a device.
    return !path.isEmpty() && QFileInfo(path).exists();
}

quint64 SysfsLinks::Speed(const QByteArray& name) const
{
    const QString path = Path(name, "speed");
    if (path.isEmpty())
        return 0;
    // Reading `speed` fails (EINVAL) on a link without a carrier or a known
    // rate; that is "unknown".
    const FileReadResult r = ReadAttributeFile(path, kMaxAttributeBytes);
    if (!r.Ok())
        return 0;
    bool ok = false;
    const qlonglong mbits = r.bytes.trimmed().toLongLong(&ok);
    // Above 10 Tbit/s is no link of today: a broken attribute.
    if (!ok || mbits <= 0 || mbits > 10'000'000)
        return 0;
    return quint64(mbits) * 1'000'000 / 8;
}

std::vector<QByteArray> ParsePppoeSessions(const QByteArray& text)
{
    std::vector<QByteArray> devices;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {  // the first line is the header
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 3 || fields[2].isEmpty())
            continue;
        if (!Contains(devices, fields[2]))
            devices.push_back(fields[2]);
    }
    return devices;
}

std::vector<QByteArray> ReadPppoeSessions(const QString& procRoot)
{
    const FileReadResult r = ReadAttributeFile(procRoot + QStringLiteral("/net/pppoe"), kMaxPppoeBytes);
    return r.Ok() ? ParsePppoeSessions(r.bytes) : std::vector<QByteArray>{};
}

}  // namespace vantrel
