#pragma once
// Dial-up connection state and connect rate, read from the kernel's view of the
// network links in sysfs.
//
// A dial-up connection is a link of type PPP (ARPHRD_PPP, 512: ppp0 of pppd or
// PPPoE) or raw IP (ARPHRD_RAWIP, 519: mobile broadband modems) that is up and
// running: its `flags` hold IFF_UP and IFF_RUNNING and its `operstate` is not
// "down" (PPP links report "unknown"). Its connect rate is the link's `speed`
// (megabits per second) when that reads as a positive number; PPP links usually
// refuse the read, and such a link counts as connected with a rate of 0.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vantrel {

class CDialupDetector {
public:
    // ARPHRD_* link types of <net/if_arp.h> that count as dial-up.
    static constexpr int kLinkTypePpp = 512;
    static constexpr int kLinkTypeRawIp = 519;

    // `sysfsRoot` is a folder that stands for /sys. Empty: the environment
    // variable VANTREL_SYSFS_ROOT when set, else "/sys".
    explicit CDialupDetector(QString sysfsRoot = {});
    virtual ~CDialupDetector();

    CDialupDetector(const CDialupDetector&) = delete;
    CDialupDetector& operator=(const CDialupDetector&) = delete;

    // True when at least one dial-up link is connected. When `speed` is given it
    // is set to 0 and then receives the sum of the connect rates of all
    // connected links, in bits per second (saturating at 2^32 - 1).
    bool IsConnected(std::uint32_t* speed = nullptr) const;

    const QString& SysfsRoot() const { return m_root; }

    // False, with the reason, when <root>/class/net is no folder: a root that
    // does not exist reads as "no links", which must not pass for "not
    // connected" where someone asks (vantrelctl dialup).
    bool CheckRoot(QString* error = nullptr) const;

    // One link as read from sysfs.
    struct Link {
        QString name;
        int type = -1;                 // ARPHRD_*, -1 when unreadable
        bool connected = false;        // dial-up type, up, running, not down
        std::uint64_t rate = 0;        // bits per second, 0 when unknown
    };
    // Every link under <root>/class/net, in name order.
    std::vector<Link> Links() const;

    // The sysfs texts of one link, as read (empty when a file is missing or
    // unreadable), turned into a Link. Pure, for tests.
    static Link ParseLink(const QString& name, const QByteArray& type, const QByteArray& flags,
                          const QByteArray& operstate, const QByteArray& speed);

    // A sysfs number: optional surrounding white space, then decimal digits, or
    // "0x" and hex digits when `hex`. Nothing else, no sign, and it must fit in
    // 63 bits; otherwise nullopt.
    static std::optional<std::int64_t> ParseNumber(const QByteArray& text, bool hex = false);

private:
    std::vector<Link> ReadLinks() const;
    QString m_root;
};

}  // namespace vantrel
