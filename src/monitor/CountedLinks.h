#pragma once
// Which interfaces carry the machine's own traffic to the Internet.
//
// Summing every interface but loopback counts much traffic two or three
// times on a machine of today: a container's packet crosses its veth, the
// bridge and the uplink; a packet a VPN carries crosses the tunnel and then,
// wrapped, the uplink. The automatic rule therefore counts where traffic
// leaves the machine:
//  - links backed by a device: sysfs has class/net/NAME/device (virtual links,
//    under /sys/devices/virtual/net, have none: bridges, veth, tun and tap,
//    WireGuard, dummy, ifb, macvlan, vlan);
//  - a PPP or raw-IP link (dial-up over a serial or USB modem) whose carrier
//    is not counted already: not stacked on a counted link (IFLA_LINK), and no
//    PPPoE session runs over a counted device (/proc/net/pppoe), whose own
//    counters hold the PPP traffic then;
//  - where no link qualifies (the monitor inside a container or a network
//    namespace, a virtual machine whose only link is virtual): the links that
//    hold a default route, IPv4 or IPv6;
//  - where none holds one either (a local network without a gateway): every
//    link, as there is no way out to count twice.
// Loopback never counts. The user may name the links instead; a link named
// but absent counts nothing until it comes back under that name.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

namespace vantrel {

// What the user chose on the General page ("Count traffic of").
struct LinkChoice {
    bool automatic = true;
    std::vector<QByteArray> names;  // the links to count when not automatic

    // The stored form: the names separated by spaces (a link name holds no
    // white space, the kernel refuses it).
    static LinkChoice FromSettings(int automatic, const QString& names);
    // The stored choice ("CountAutomatic", "CountInterfaces").
    static LinkChoice Stored();
    QString NamesText() const;
    bool operator==(const LinkChoice&) const = default;
};

// One link as the rule sees it.
struct LinkFacts {
    quint32 index = 0;
    QByteArray name;
    int linkType = -1;        // ARPHRD_*; 772 is loopback
    quint32 parentIndex = 0;  // IFLA_LINK, 0 none
    bool device = false;      // sysfs: a device backs it
    quint64 speed = 0;        // octets per second from sysfs, 0 unknown
    bool defaultRoute = false;
};

struct CountedLinks {
    enum class Basis {
        Devices,        // the links through which traffic leaves the machine
        DefaultRoutes,  // none such: the links with a default route
        Chosen,         // the user's names
        AllButLoopback, // no way out, or a back end that cannot tell (SNMP)
    };
    std::vector<quint32> indexes;  // in the order of the links given
    std::vector<QByteArray> names;
    // The counted links' speeds added up, octets per second; 0 when any of
    // them does not say (a PPP link) or is virtual (a tun says 10 Mbit/s
    // whatever it carries).
    quint64 capacity = 0;
    Basis basis = Basis::Devices;
};

// The rule above. `pppoeDevices` are the links that carry PPPoE sessions.
CountedLinks ChooseCountedLinks(const std::vector<LinkFacts>& links, const LinkChoice& choice,
                                const std::vector<QByteArray>& pppoeDevices);

// Link speeds added up (octets per second), or 0 when any is 0 (unknown): a
// capacity that left out a link would call that link's real traffic
// impossible.
quint64 AddSpeeds(const std::vector<quint64>& speeds);

// The sysfs facts of links, under a root that stands for /sys (tests point it
// at a fixture folder). Empty root: VANTREL_SYSFS_ROOT when set, else /sys.
class SysfsLinks {
public:
    explicit SysfsLinks(QString root = {});
    // class/net/NAME/device exists (a link or a folder in a fixture).
    bool HasDevice(const QByteArray& name) const;
    // class/net/NAME/speed in Mbit/s as octets per second; 0 when unreadable
    // or not positive (-1 is "unknown" to the kernel).
    quint64 Speed(const QByteArray& name) const;
    const QString& Root() const { return m_root; }

private:
    QString Path(const QByteArray& name, const char* attribute) const;
    QString m_root;
};

// The devices of the PPPoE sessions listed in /proc/net/pppoe ("Id Address
// Device" and one line a session). `text` is that file's contents.
std::vector<QByteArray> ParsePppoeSessions(const QByteArray& text);
// Reads <procRoot>/net/pppoe (absent when the kernel has no PPPoE: none).
std::vector<QByteArray> ReadPppoeSessions(const QString& procRoot = QStringLiteral("/proc"));

}  // namespace vantrel
