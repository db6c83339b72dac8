// The ignore-list file, the counter arithmetic and the netlink readers.
#include "HostileFiles.h"
#include "QtPrinters.h"
#include "monitor/CIpIgnoreList.h"
#include "monitor/CounterTotals.h"
#include "monitor/IpAddress.h"
#include "monitor/NetlinkParse.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <thread>
#include <tuple>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <net/if_arp.h>
#include <netinet/in.h>

#include <cstring>

using namespace vantrel;
using namespace vantrel::test;

namespace {

std::span<const std::uint8_t> Bytes(const QByteArray& b)
{
    return {reinterpret_cast<const std::uint8_t*>(b.constData()), std::size_t(b.size())};
}

QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// ---- ipignore.dat ----

const QByteArray kHeader = Hex("FFFF 0000 0B00") + "CDWordArray";

TEST(IgnoreFile, WritesTheArchiveLayoutByteForByte)
{
    EXPECT_EQ(CIpIgnoreList::Serialize({}), kHeader + Hex("0000"));
    EXPECT_EQ(CIpIgnoreList::Serialize({}).size(), 19);
    EXPECT_EQ(CIpIgnoreList::Serialize({*ParseAddress("10.0.0.1")}),
              Hex("FFFF00000B00 434457 6F7264 417272 6179 0100 0A000001"));

    // 65,534 entries still fit the two-byte count; 65,535 takes the long form.
    for (const quint32 n : {65534u, 65535u, 70000u}) {
        SCOPED_TRACE(n);
        std::vector<quint32> list(n);
        for (quint32 i = 0; i < n; ++i)
            list[i] = 0x0A000000u + i;
        const QByteArray b = CIpIgnoreList::Serialize(list);
        const QByteArray count = n < 65535 ? QByteArray::fromHex(n == 65534 ? "FEFF" : "")
                                           : Hex("FFFF") + QByteArray(reinterpret_cast<const char*>(&n), 4);
        EXPECT_EQ(b.mid(17, count.size()), count);
        EXPECT_EQ(b.size(), 17 + count.size() + 4 * qsizetype(n));
        EXPECT_EQ(b.mid(17 + count.size(), 4), Hex("0000000A"));  // 10.0.0.0 of the first entry
        const auto back = CIpIgnoreList::Parse(Bytes(b));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, list);
    }
}

TEST(IgnoreFile, RejectsWhatIsNotTheList)
{
    const QByteArray good = CIpIgnoreList::Serialize({1, 2, 3});
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    QByteArray renamed = good;
    renamed[7] = 'd';  // "CdWordArray"
    QByteArray schema = good;
    schema[2] = 1;
    QByteArray tag = good;
    tag[0] = char(0xFE);
    QByteArray longName = good;
    longName[4] = 64;
    const std::vector<Case> cases = {
        {"empty file", {}},
        {"cut in the header", good.left(5)},
        {"cut in the class name", good.left(12)},
        {"cut before the count", good.left(17)},
        {"cut in the values", good.left(good.size() - 1)},
        {"cut in the long count", kHeader + Hex("FFFF0100")},
        {"a count larger than the file", kHeader + Hex("FFFF FFFFFFFF 01000000")},
        // One more than a list may hold, with the values present.
        {"a count above the limit", kHeader + Hex("FFFF 01001000") + QByteArray(4 * 0x100001, '\0')},
        {"class name spelled differently", renamed},
        {"other schema", schema},
        {"other tag", tag},
        {"class name of 64 bytes", longName + QByteArray(64, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        EXPECT_FALSE(CIpIgnoreList::Parse(Bytes(c.bytes), &error));
        EXPECT_FALSE(error.isEmpty());
    }
    // Bytes after the last value are ignored.
    const auto trailing = CIpIgnoreList::Parse(Bytes(good + "junk"));
    ASSERT_TRUE(trailing);
    EXPECT_EQ(*trailing, (std::vector<quint32>{1, 2, 3}));
}

TEST(IgnoreFile, Ipv6FileHasItsOwnClassNameAndSixteenBytesAnEntry)
{
    const Ip6Bytes one = ParseIp("2001:db8::1")->V6Bytes();
    const QByteArray header6 = Hex("FFFF 0000 0D00") + "CIn6AddrArray";
    EXPECT_EQ(CIpIgnoreList::Serialize6({}), header6 + Hex("0000"));
    EXPECT_EQ(CIpIgnoreList::Serialize6({one}),
              Hex("FFFF00000D00 43496E364164647241727261 79 0100 20010DB8000000000000000000000001"));
    for (const quint32 n : {65534u, 65535u}) {
        SCOPED_TRACE(n);
        std::vector<Ip6Bytes> list(n, one);
        list.back()[15] = 9;
        const QByteArray b = CIpIgnoreList::Serialize6(list);
        EXPECT_EQ(b.size(), 19 + (n < 65535 ? 2 : 6) + 16 * qsizetype(n));
        const auto back = CIpIgnoreList::Parse6(Bytes(b));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, list);
    }
    // Each reader refuses the other's file, and damaged ones.
    const QByteArray good = CIpIgnoreList::Serialize6({one, one});
    for (const QByteArray& bad : {QByteArray(), good.left(18), good.left(21), good.left(good.size() - 1),
                                  CIpIgnoreList::Serialize({1, 2, 3, 4, 5, 6, 7, 8}),
                                  header6 + Hex("FFFF 01001000") + QByteArray(16, '\0')}) {
        QString error;
        EXPECT_FALSE(CIpIgnoreList::Parse6(Bytes(bad), &error)) << bad.toHex().toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_FALSE(CIpIgnoreList::Parse(Bytes(good)));
}

TEST(Addresses, Rfc5952TextAndWhatATypedAddressMeans)
{
    const struct {
        const char* typed;
        const char* shown;  // nullptr: no address
    } cases[] = {
        {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},     // leading zeros go, longest run
        {"2001:DB8::1", "2001:db8::1"},                                 // lower case
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},               // one zero group stays
        {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},                        // the longer run
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},                  // the first of equal runs
        {"0:0:0:0:0:0:0:0", "::"},
        {"::1", "::1"},
        {"fe80::", "fe80::"},
        {"1:0:0:0:0:0:0:0", "1::"},
        {"::ffff:192.0.2.1", "192.0.2.1"},  // IPv4-mapped is IPv4
        {"192.168.001.001", "192.168.1.1"},
        {"010.0.0.1", "10.0.0.1"},  // decimal, not octal
        {" 10.0.0.1 ", "10.0.0.1"},
        {"000.000.000.000", "0.0.0.0"},
        {"0255.0.0.1", nullptr},
        {"256.0.0.1", nullptr},
        {"1.2.3", nullptr},
        {"1.2.3.4.5", nullptr},
        {"0x10.0.0.1", nullptr},
        {"1.2.3.-4", nullptr},
        {"2001:db8::g", nullptr},
        {"2001:db8:::1", nullptr},
        {"1:2:3:4:5:6:7:8:9", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::optional<IpAddr> a = ParseIp(QString::fromLatin1(c.typed));
        ASSERT_EQ(a.has_value(), c.shown != nullptr);
        if (a) {
            EXPECT_EQ(FormatIp(*a), c.shown);
        }
    }
    EXPECT_EQ(ParseIp("192.168.001.001")->V4Value(), 0x0101A8C0u);
    EXPECT_FALSE(ParseIp("::ffff:192.0.2.1")->IsV6());
}

TEST(IgnoreList, Ipv6EntriesLiveInTheirOwnFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ipignore.dat");
    CIpIgnoreList list(path);
    EXPECT_EQ(list.Path6(), dir.filePath("ipignore6.dat"));
    const IpAddr v6 = *ParseIp("2001:db8::7");
    ASSERT_EQ(list.Add(v6), CIpIgnoreList::Outcome::Changed);
    EXPECT_FALSE(QFile::exists(path)) << "the IPv4 file is not written for an IPv6 entry";
    EXPECT_TRUE(list.IsIgnored(v6));
    EXPECT_FALSE(list.IsAddressIgnored(0));
    ASSERT_EQ(list.Add(IpAddr::V4(0x0100000A)), CIpIgnoreList::Outcome::Changed);
    EXPECT_EQ(list.Add(v6, false), CIpIgnoreList::Outcome::AlreadyListed);
    ASSERT_EQ(list.Add(v6), CIpIgnoreList::Outcome::Changed);  // copies only when asked
    EXPECT_EQ(list.CopyAll(), (std::vector<IpAddr>{IpAddr::V4(0x0100000A), v6, v6}));

    // Another process's change to the IPv6 file is taken up on its own.
    CIpIgnoreList other(path);
    ASSERT_TRUE(other.Load());
    ASSERT_EQ(other.Remove(v6, true), CIpIgnoreList::Outcome::Changed);
    EXPECT_TRUE(list.ReloadIfChanged());
    EXPECT_FALSE(list.IsIgnored(v6));
    EXPECT_EQ(list.Copy(), std::vector<quint32>{0x0100000A});
    EXPECT_EQ(list.Remove(v6), CIpIgnoreList::Outcome::NotListed);

    // A damaged IPv6 file is reported, loads as an empty IPv6 list, and
    // leaves the IPv4 list alone.
    QFile f(list.Path6());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(CIpIgnoreList::Serialize6({v6.V6Bytes()}).left(30));
    f.close();
    CIpIgnoreList reread(path);
    QString error;
    EXPECT_FALSE(reread.Load(&error));
    EXPECT_TRUE(error.contains("ipignore6.dat")) << error.toStdString();
    EXPECT_EQ(reread.Copy(), std::vector<quint32>{0x0100000A});
    EXPECT_TRUE(reread.Copy6().empty());
}

// An IPv4-mapped entry in the IPv6 file (another program's, or an older
// file's) would be shown as the IPv4 address, match nothing and be removable
// in neither form: it is left out on load and on reload, said so, and gone
// from the file at its next change. The IPv4 form works as ever.
TEST(IgnoreList, Ipv4MappedEntriesOfTheIpv6FileAreLeftOut)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ipignore.dat");
    const IpAddr v6 = *ParseIp("2001:db8::7");
    Ip6Bytes mapped{};
    mapped[10] = mapped[11] = 0xFF;
    mapped[12] = 1, mapped[13] = 2, mapped[14] = 3, mapped[15] = 4;
    auto writeFile6 = [&](const std::vector<Ip6Bytes>& entries) {
        QFile f(dir.filePath("ipignore6.dat"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(CIpIgnoreList::Serialize6(entries));
    };
    writeFile6({mapped, v6.V6Bytes(), mapped});

    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; });
    CIpIgnoreList list(path);
    QString error;
    list.Load(&error);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(error.isEmpty()) << "no error: the list loads " << error.toStdString();
    ASSERT_EQ(logged.size(), 1) << logged.join('\n').toStdString();
    EXPECT_TRUE(logged[0].contains("ipignore6.dat") && logged[0].contains("2 IPv4-mapped addresses") &&
                logged[0].contains("::ffff:1.2.3.4"))
        << logged[0].toStdString();
    EXPECT_EQ(list.CopyAll(), std::vector<IpAddr>{v6});
    const IpAddr v4 = *ParseIp("1.2.3.4");
    EXPECT_FALSE(list.IsIgnored(v4));
    EXPECT_EQ(list.Remove(v4, true), CIpIgnoreList::Outcome::NotListed);

    // Through the IPv4 list it is ignored and removed as any address.
    ASSERT_EQ(list.Add(v4, false), CIpIgnoreList::Outcome::Changed);
    EXPECT_TRUE(list.IsIgnored(v4));
    ASSERT_EQ(list.Remove(v4, true), CIpIgnoreList::Outcome::Changed);
    EXPECT_FALSE(list.IsIgnored(v4));

    // Written by another program while we run: taken up without it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a new modification time
    writeFile6({mapped});
    list.ReloadIfChanged();
    EXPECT_TRUE(list.Copy6().empty());
    EXPECT_TRUE(list.CopyAll().empty());

    // A change of the IPv6 list rewrites the file with what takes effect.
    ASSERT_EQ(list.Add(v6), CIpIgnoreList::Outcome::Changed);
    QFile f(list.Path6());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), CIpIgnoreList::Serialize6({v6.V6Bytes()}));
}

TEST(IgnoreList, AFullListRefusesOneMoreAndStillLoadsWhole)
{
    // Exactly the most a list may hold: one more add is refused and reported,
    // the file is left as it was and still loads complete. Saving one more
    // would make a file that the next start refuses whole.
    QTemporaryDir dir;
    const QString path = dir.filePath("ipignore.dat");
    std::vector<quint32> full(CIpIgnoreList::kMaxEntries);
    for (quint32 i = 0; i < full.size(); ++i)
        full[i] = 0x0A000000u + i;
    const QByteArray bytes = CIpIgnoreList::Serialize(full);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    CIpIgnoreList list(path);
    ASSERT_TRUE(list.Load());
    EXPECT_EQ(list.Copy().size(), CIpIgnoreList::kMaxEntries);
    EXPECT_FALSE(list.AddIgnoredAddress(0x01020304));
    EXPECT_TRUE(list.LastError().contains("1048576")) << list.LastError().toStdString();
    EXPECT_FALSE(list.IsAddressIgnored(0x01020304));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == bytes) << "the file changed";
    CIpIgnoreList reread(path);
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.Copy().size(), CIpIgnoreList::kMaxEntries);
}

TEST(IgnoreList, OperationsKeepTheFileInStep)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ipignore.dat");
    CIpIgnoreList list(path);
    QString error;
    EXPECT_FALSE(list.Load(&error));
    EXPECT_TRUE(error.isEmpty());  // a missing file is no error
    const quint32 a = *ParseAddress("10.0.0.1");
    const quint32 b = *ParseAddress("192.0.2.7");
    ASSERT_TRUE(list.AddIgnoredAddress(a));
    ASSERT_TRUE(list.AddIgnoredAddress(b));
    ASSERT_TRUE(list.AddIgnoredAddress(a));  // duplicates are kept
    EXPECT_TRUE(list.IsAddressIgnored(b));
    EXPECT_TRUE(list.RemoveIgnoredAddress(a));  // the first one
    EXPECT_EQ(list.Copy(), (std::vector<quint32>{b, a}));
    EXPECT_FALSE(list.RemoveIgnoredAddress(*ParseAddress("1.1.1.1")));

    CIpIgnoreList reread(path);
    EXPECT_TRUE(reread.Load());
    EXPECT_EQ(reread.Copy(), (std::vector<quint32>{b, a}));

    // A damaged file loads as an empty list and is left as it is.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(CIpIgnoreList::Serialize({a, b}).left(22));
    f.close();
    EXPECT_FALSE(reread.Load(&error));
    EXPECT_TRUE(error.contains("ipignore.dat")) << error.toStdString();
    EXPECT_TRUE(reread.Copy().empty());
    EXPECT_EQ(QFileInfo(path).size(), 22);

    // A file that cannot be written leaves the list and reports why.
    CIpIgnoreList nowhere(dir.filePath("missing/ipignore.dat"));
    EXPECT_FALSE(nowhere.AddIgnoredAddress(a));
    EXPECT_FALSE(nowhere.LastError().isEmpty());
    EXPECT_TRUE(nowhere.IsAddressIgnored(a));
}

TEST(IgnoreList, TakesUpChangesToItsFileAndKeepsThemWhenChanging)
{
    // The monitor holds its list for the whole run while vantrelctl changes
    // the file (the processes at once are in CliTest). The running list
    // follows the file; a damaged file changes nothing, and a change made
    // then rewrites the file from the list in memory.
    QTemporaryDir dir;
    const QString path = dir.filePath("ipignore.dat");
    const quint32 a = 1, b = 2, c = 3, d = 4;
    CIpIgnoreList monitor(path);
    monitor.Load();
    EXPECT_FALSE(monitor.ReloadIfChanged());  // nothing there, nothing changed
    ASSERT_TRUE(monitor.AddIgnoredAddress(a));
    EXPECT_FALSE(monitor.ReloadIfChanged());  // its own write is no change

    CIpIgnoreList other(path);
    ASSERT_TRUE(other.Load());
    ASSERT_TRUE(other.AddIgnoredAddress(b));
    EXPECT_TRUE(monitor.ReloadIfChanged());
    EXPECT_TRUE(monitor.IsAddressIgnored(b));

    // A change starts from the file as it is, not from the list in memory.
    ASSERT_TRUE(other.RemoveIgnoredAddress(a));
    ASSERT_TRUE(monitor.AddIgnoredAddress(c));
    EXPECT_EQ(monitor.Copy(), (std::vector<quint32>{b, c}));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("damaged");
    f.close();
    QString error;
    EXPECT_FALSE(monitor.ReloadIfChanged(&error));
    EXPECT_TRUE(error.contains("ipignore.dat")) << error.toStdString();
    EXPECT_EQ(monitor.Copy(), (std::vector<quint32>{b, c}));
    ASSERT_TRUE(monitor.AddIgnoredAddress(d));
    CIpIgnoreList reread(path);
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.Copy(), (std::vector<quint32>{b, c, d}));

    // The file removed: the list is empty, as at a start without one.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(monitor.ReloadIfChanged());
    EXPECT_TRUE(monitor.Copy().empty());
}

TEST(IgnoreList, RefusesWhatIsNoListFileWithoutHangingOrChangingIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ipignore.dat");
    const QString path6 = dir.filePath("ipignore6.dat");
    const QString fifo = dir.filePath("fifo");
    ASSERT_TRUE(MakeFifo(fifo));
    struct Case {
        const char* what;
        std::function<bool()> make;
        const char* says;
    };
    const Case cases[] = {
        {"named pipe", [&] { return MakeFifo(path); }, "named pipe"},
        {"symlink to a named pipe", [&] { return MakeSymlink(fifo, path); }, "named pipe"},
        {"symlink to /dev/zero", [&] { return MakeSymlink("/dev/zero", path); }, "character device"},
        {"larger than the longest list", [&] { return MakeSparse(path, CIpIgnoreList::kMaxFileBytes + 1); },
         "more than the"},
        {"IPv6 file a named pipe", [&] { return MakeFifo(path6); }, "named pipe"},
        {"IPv6 file larger than the longest list",
         [&] { return MakeSparse(path6, CIpIgnoreList::kMaxFileBytes6 + 1); }, "more than the"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        QFile::remove(path6);
        ASSERT_TRUE(c.make());
        const bool v6 = QFileInfo::exists(path6) || QFileInfo(path6).isSymLink();
        const QString target = v6 ? path6 : path;
        const IpAddr address = v6 ? *ParseIp("2001:db8::7") : IpAddr::V4(7);
        const QFileInfo before(target);
        CIpIgnoreList list(path);
        bool loaded = true, added = true;
        QString error;
        ASSERT_TRUE(FinishesWithin(std::chrono::seconds(10), [&] {
            loaded = list.Load(&error);
            added = list.Add(address) == CIpIgnoreList::Outcome::Changed;
        }, {target, fifo}));
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(error.contains(target) && error.contains(c.says)) << error.toStdString();
        // The change holds in memory but is reported as not stored; the file
        // is left as it was.
        EXPECT_FALSE(added);
        EXPECT_TRUE(list.LastError().contains(c.says)) << list.LastError().toStdString();
        EXPECT_TRUE(list.IsIgnored(address));
        const QFileInfo after(target);
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.size(), before.size());
        EXPECT_FALSE(after.isFile() && after.size() == (v6 ? 37 : 23));  // no list written in its place
    }
}

// ---- counters ----

TEST(CounterTotals, DeltaOfOneCounter)
{
    struct Case {
        const char* what;
        quint64 previous, current;
        bool wide;
        quint64 delta;
    };
    const Case cases[] = {
        {"growth", 100, 250, false, 150},
        {"32-bit wrap", 0xFFFFFF00u, 0x100, false, 0x200},
        {"32-bit reset", 1000000000u, 1000, false, 0},
        // Above 2^31 a fall of less than half the range reads as a wrap.
        {"32-bit fall from high up", 3000000000u, 1000, false, 1294968296u},
        {"64-bit above 2^32", 0x1'0000'0000ull, 0x1'0000'1000ull, true, 0x1000},
        {"64-bit fall is a reset", 0x2'0000'0000ull, 500, true, 0},
        {"unchanged", 7, 7, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CounterTotals::Delta(c.previous, c.current, c.wide), c.delta);
    }
}

TEST(CounterTotals, TotalsFollowInterfacesThatComeAndGo)
{
    auto ifc = [](quint32 index, const char* name, quint64 rx, quint64 tx, bool wide = true,
                  quint32 type = kIfTypeEthernet) { return InterfaceCounters{index, name, type, rx, tx, wide}; };
    CounterTotals t;
    // The first reading: the sum of the counters, loopback left out.
    t.Update({ifc(1, "lo", 9999, 9999, true, kIfTypeSoftwareLoopback), ifc(2, "eth0", 1000, 500)});
    EXPECT_EQ(t.Received(), 1000u);
    EXPECT_EQ(t.Sent(), 500u);
    // A dial-up link comes up: its counters are new traffic.
    t.Update({ifc(2, "eth0", 1100, 500), ifc(7, "ppp0", 40, 20, false, kIfTypePpp)});
    EXPECT_EQ(t.Received(), 1140u);
    EXPECT_EQ(t.Sent(), 520u);
    // It hangs up: nothing is taken away.
    t.Update({ifc(2, "eth0", 1100, 600)});
    EXPECT_EQ(t.Received(), 1140u);
    EXPECT_EQ(t.Sent(), 620u);
    // The same link back with its counters going on: the difference counts.
    t.Update({ifc(2, "eth0", 1100, 600), ifc(7, "ppp0", 60, 25, false, kIfTypePpp)});
    EXPECT_EQ(t.Received(), 1160u);
    EXPECT_EQ(t.Sent(), 625u);
    // A new link under the same index and name starts again from 0: nothing.
    t.Update({ifc(2, "eth0", 1100, 600), ifc(7, "ppp0", 5, 1, false, kIfTypePpp)});
    EXPECT_EQ(t.Received(), 1160u);
    EXPECT_EQ(t.Sent(), 625u);
    // A 32-bit counter wrapping and a 64-bit counter passing 2^32.
    t.Update({ifc(2, "eth0", 0x1'0000'0000ull + 1100, 600), ifc(7, "ppp0", 0xFFFFFFF0u, 1, false, kIfTypePpp)});
    t.Update({ifc(2, "eth0", 0x1'0000'0000ull + 1100, 600), ifc(7, "ppp0", 0x10, 1, false, kIfTypePpp)});
    EXPECT_EQ(t.Received(), 1160u + 0x1'0000'0000ull + (0xFFFFFFF0u - 5) + 0x20);
    // A query that failed (no interfaces) changes nothing, and the next one goes on.
    const quint64 before = t.Received();
    t.Update({});
    t.Update({ifc(2, "eth0", 0x1'0000'0000ull + 1200, 600), ifc(7, "ppp0", 0x10, 1, false, kIfTypePpp)});
    EXPECT_EQ(t.Received(), before + 100);
}

TEST(CounterTotals, ALinkThatJoinsTheCountedOnesBringsNoPast)
{
    auto ifc = [](quint32 index, const char* name, quint64 rx, quint64 tx, bool appeared) {
        InterfaceCounters i{index, name, kIfTypeEthernet, rx, tx, true};
        i.appeared = appeared;
        return i;
    };
    CounterTotals t;
    t.Update({ifc(2, "eth0", 1000, 100, false)}, true);  // the first reading starts the totals
    EXPECT_EQ(t.Received(), 1000u);
    // wlan0 was there all along and is counted from now on (a changed choice):
    // its 5 GB of the past are not this run's traffic.
    t.Update({ifc(2, "eth0", 1100, 100, false), ifc(3, "wlan0", 5'000'000'000ull, 7, false)}, true);
    EXPECT_EQ(t.Received(), 1100u);
    t.Update({ifc(2, "eth0", 1100, 100, false), ifc(3, "wlan0", 5'000'000'500ull, 7, false)}, true);
    EXPECT_EQ(t.Received(), 1600u);
    // wlan0 leaves the counted set and comes back: the time between is not
    // counted either (a complete reading forgot it).
    t.Update({ifc(2, "eth0", 1100, 100, false)}, true);
    t.Update({ifc(2, "eth0", 1100, 100, false), ifc(3, "wlan0", 9'000'000'000ull, 7, false)}, true);
    EXPECT_EQ(t.Received(), 1600u);
    // A link made since the previous reading: all of its counters are new.
    t.Update({ifc(2, "eth0", 1100, 100, false), ifc(3, "wlan0", 9'000'000'000ull, 7, false),
              ifc(9, "usb0", 300, 30, true)},
             true);
    EXPECT_EQ(t.Received(), 1900u);
    EXPECT_EQ(t.Sent(), 130u);
}

TEST(CounterTotals, AFailedFirstReadingGivesNoJumpLater)
{
    // The first reading failed (no interfaces, not even loopback), so 0 and 0
    // went out as the first totals. The counters of the first reading that
    // works are what the machine had before: they start the count, they add
    // nothing, or the panels would show all traffic since boot as one tick.
    CounterTotals t;
    t.Update({});
    t.Update({{1, "lo", kIfTypeSoftwareLoopback, 10, 10, true}, {2, "eth0", kIfTypeEthernet, 5'000'000'000, 700, true}});
    EXPECT_EQ(t.Received(), 0u);
    EXPECT_EQ(t.Sent(), 0u);
    t.Update({{1, "lo", kIfTypeSoftwareLoopback, 10, 10, true}, {2, "eth0", kIfTypeEthernet, 5'000'000'100, 750, true},
              {9, "ppp0", kIfTypePpp, 40, 20, true}});
    EXPECT_EQ(t.Received(), 140u);  // a link that came up afterwards still counts whole
    EXPECT_EQ(t.Sent(), 70u);
}

// ---- netlink readers ----

class Message {
public:
    Message(std::uint16_t type, std::uint32_t seq) { m_hdr = {0, type, NLM_F_MULTI, seq, 0}; }
    template <typename T>
    Message& Add(const T& v)
    {
        m_body.append(reinterpret_cast<const char*>(&v), sizeof v);
        Pad();
        return *this;
    }
    Message& Attr(std::uint16_t type, const QByteArray& data)
    {
        rtattr a{static_cast<unsigned short>(RTA_LENGTH(data.size())), type};
        m_body.append(reinterpret_cast<const char*>(&a), sizeof a);
        m_body.append(data);
        Pad();
        return *this;
    }
    QByteArray Bytes() const
    {
        nlmsghdr h = m_hdr;
        h.nlmsg_len = static_cast<std::uint32_t>(NLMSG_HDRLEN + m_body.size());
        return QByteArray(reinterpret_cast<const char*>(&h), sizeof h) + m_body;
    }

private:
    void Pad()
    {
        while (m_body.size() % 4)
            m_body.append('\0');
    }
    nlmsghdr m_hdr;
    QByteArray m_body;
};

QByteArray Stats64(std::uint64_t rx, std::uint64_t tx)
{
    std::uint64_t s[4] = {10, 20, rx, tx};  // packets, packets, bytes, bytes
    return QByteArray(reinterpret_cast<const char*>(s), sizeof s);
}

QByteArray Link(std::uint32_t seq, int index, unsigned short type, const char* name, std::uint64_t rx, std::uint64_t tx)
{
    ifinfomsg info{};
    info.ifi_index = index;
    info.ifi_type = type;
    return Message(RTM_NEWLINK, seq).Add(info).Attr(IFLA_IFNAME, QByteArray(name, qsizetype(strlen(name) + 1)))
        .Attr(IFLA_STATS64, Stats64(rx, tx)).Bytes();
}

TEST(NetlinkParse, LinkDump)
{
    const QByteArray done = Message(NLMSG_DONE, 7).Add(0).Bytes();
    std::vector<InterfaceCounters> out;
    const QByteArray dump = Link(7, 1, ARPHRD_LOOPBACK, "lo", 5, 5) + Link(6, 9, ARPHRD_ETHER, "stale", 1, 1) +
                            Link(7, 3, ARPHRD_ETHER, "eth0", 0x1'2345'6789ull, 42);
    auto r = netlink::ParseLinkDump(Bytes(dump), 7, out);
    EXPECT_EQ(r.status, netlink::DumpStatus::More);
    r = netlink::ParseLinkDump(Bytes(done), 7, out);
    EXPECT_EQ(r.status, netlink::DumpStatus::Done);
    ASSERT_EQ(out.size(), 2u);  // the message of another request is skipped
    EXPECT_EQ(out[0].type, kIfTypeSoftwareLoopback);
    EXPECT_EQ(out[1].index, 3u);
    EXPECT_EQ(out[1].name, "eth0");
    EXPECT_EQ(out[1].type, kIfTypeEthernet);
    EXPECT_EQ(out[1].received, 0x1'2345'6789ull);
    EXPECT_EQ(out[1].sent, 42u);
    EXPECT_TRUE(out[1].wide);

    // Only the 32-bit statistics: narrow counters.
    ifinfomsg info{};
    info.ifi_index = 4;
    info.ifi_type = ARPHRD_PPP;
    std::uint32_t s32[4] = {1, 2, 300, 400};
    out.clear();
    netlink::ParseLinkDump(
        Bytes(Message(RTM_NEWLINK, 1).Add(info).Attr(IFLA_STATS, QByteArray(reinterpret_cast<char*>(s32), 16)).Bytes()),
        1, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, kIfTypePpp);
    EXPECT_EQ(out[0].received, 300u);
    EXPECT_FALSE(out[0].wide);
}

TEST(NetlinkParse, MalformedRepliesAreErrors)
{
    const QByteArray link = Link(1, 3, ARPHRD_ETHER, "eth0", 1, 2);
    QByteArray oversized = link;
    const std::uint32_t big = 4096;
    std::memcpy(oversized.data(), &big, 4);
    QByteArray badAttr = link;
    // The first attribute's length, right after the ifinfomsg, claims more than the message.
    const std::uint16_t attrLen = 2000;
    std::memcpy(badAttr.data() + NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(ifinfomsg)), &attrLen, 2);
    QByteArray tinyLen = link;
    const std::uint32_t tiny = 8;
    std::memcpy(tinyLen.data(), &tiny, 4);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"truncated header", link.left(10)},
        {"truncated message", link.left(link.size() - 8)},
        {"length beyond the buffer", oversized},
        {"length below the header", tinyLen},
        {"attribute beyond its message", badAttr},
        {"link message without its header", Message(RTM_NEWLINK, 1).Add(std::uint32_t(0)).Bytes()},
        {"error reply", Message(NLMSG_ERROR, 1).Add(-EPERM).Bytes()},
        // Not an errno at all: negating it would overflow.
        {"error reply with INT_MIN", Message(NLMSG_ERROR, 1).Add(std::numeric_limits<int>::min()).Bytes()},
        {"error reply with a positive code", Message(NLMSG_ERROR, 1).Add(5).Bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<InterfaceCounters> out;
        const auto r = netlink::ParseLinkDump(Bytes(c.bytes), 1, out);
        EXPECT_EQ(r.status, netlink::DumpStatus::Error);
        EXPECT_FALSE(r.error.isEmpty());
    }
}

QByteArray Route(std::uint32_t seq, unsigned char family, unsigned char dstLen, std::uint32_t oif,
                 unsigned char table = RT_TABLE_MAIN, unsigned char type = RTN_UNICAST)
{
    rtmsg rt{};
    rt.rtm_family = family;
    rt.rtm_dst_len = dstLen;
    rt.rtm_table = table;
    rt.rtm_type = type;
    return Message(RTM_NEWROUTE, seq).Add(rt).Attr(RTA_OIF, QByteArray(reinterpret_cast<const char*>(&oif), 4)).Bytes();
}

TEST(NetlinkParse, DefaultRoutes)
{
    // Two next hops of one multipath default route, over links 5 and 6.
    QByteArray hops;
    for (const int index : {5, 6}) {
        rtnexthop h{};
        h.rtnh_len = sizeof h;
        h.rtnh_ifindex = index;
        hops.append(reinterpret_cast<const char*>(&h), sizeof h);
    }
    rtmsg rt{};
    rt.rtm_family = AF_INET6;
    rt.rtm_table = RT_TABLE_MAIN;
    rt.rtm_type = RTN_UNICAST;
    const QByteArray multipath = Message(RTM_NEWROUTE, 3).Add(rt).Attr(RTA_MULTIPATH, hops).Bytes();
    // A VPN's default route in a table of its own, named by RTA_TABLE.
    const std::uint32_t table = 51820;
    const std::uint32_t tunnel = 8;
    const QByteArray ownTable = Message(RTM_NEWROUTE, 3)
                                    .Add(rt)
                                    .Attr(RTA_TABLE, QByteArray(reinterpret_cast<const char*>(&table), 4))
                                    .Attr(RTA_OIF, QByteArray(reinterpret_cast<const char*>(&tunnel), 4))
                                    .Bytes();
    const QByteArray dump = Route(3, AF_INET, 0, 4) + Route(3, AF_INET, 24, 2) /* a subnet */ +
                            Route(3, AF_INET, 0, 1, RT_TABLE_LOCAL) + Route(3, AF_INET, 0, 3, RT_TABLE_MAIN, RTN_UNREACHABLE) +
                            Route(2, AF_INET, 0, 7) /* another request's */ + Route(3, AF_INET6, 0, 4) + multipath +
                            ownTable + Message(NLMSG_DONE, 3).Add(0).Bytes();
    std::vector<quint32> out;
    EXPECT_EQ(netlink::ParseDefaultRoutes(Bytes(dump), 3, out).status, netlink::DumpStatus::Done);
    EXPECT_EQ(out, (std::vector<quint32>{4, 5, 6, 8}));

    QByteArray badHop = hops;
    const std::uint16_t huge = 500;
    std::memcpy(badHop.data(), &huge, 2);
    const QByteArray route = Route(1, AF_INET, 0, 4);
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"truncated message", route.left(route.size() - 4)},
        {"route message without its header", Message(RTM_NEWROUTE, 1).Add(std::uint32_t(0)).Bytes()},
        {"next hop beyond its route", Message(RTM_NEWROUTE, 1).Add(rt).Attr(RTA_MULTIPATH, badHop).Bytes()},
        {"error reply", Message(NLMSG_ERROR, 1).Add(-EAFNOSUPPORT).Bytes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<quint32> got;
        EXPECT_EQ(netlink::ParseDefaultRoutes(Bytes(c.bytes), 1, got).status, netlink::DumpStatus::Error);
    }
}

QByteArray Socket(std::uint8_t family, const std::array<std::uint8_t, 16>& src, const std::array<std::uint8_t, 16>& dst,
                  std::uint16_t sport, std::uint16_t dport, std::uint8_t state = 1)
{
    inet_diag_msg m{};
    m.idiag_family = family;
    m.idiag_state = state;
    m.id.idiag_sport = htons(sport);
    m.id.idiag_dport = htons(dport);
    std::memcpy(m.id.idiag_src, src.data(), 16);
    std::memcpy(m.id.idiag_dst, dst.data(), 16);
    return Message(SOCK_DIAG_BY_FAMILY, 2).Add(m).Bytes();
}

TEST(NetlinkParse, SocketDump)
{
    const std::array<std::uint8_t, 16> v4a{192, 168, 1, 5}, v4b{93, 184, 216, 34};
    const std::array<std::uint8_t, 16> mappedA{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 2};
    const std::array<std::uint8_t, 16> mappedB{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 9};
    const std::array<std::uint8_t, 16> v6{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const QByteArray dump = Socket(AF_INET, v4a, v4b, 40000, 443) + Socket(AF_INET6, mappedA, mappedB, 5000, 80) +
                            Socket(AF_INET6, v6, v6, 1, 2) + Socket(AF_INET, v4a, v4b, 1, 2, 10);
    std::vector<TcpRow> rows;
    EXPECT_EQ(netlink::ParseInetDiagDump(Bytes(dump), 2, rows).status, netlink::DumpStatus::More);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_FALSE(rows[0].v6);
    EXPECT_EQ(rows[0].state, kTcpStateEstablished);
    EXPECT_EQ(FormatAddress(rows[0].localAddress), "192.168.1.5");
    EXPECT_EQ(rows[0].localAddress, 0x0501A8C0u);
    EXPECT_EQ(FormatAddress(rows[0].remoteAddress), "93.184.216.34");
    EXPECT_EQ(rows[0].localPort, 40000u);
    EXPECT_EQ(rows[0].remotePort, 443u);
    EXPECT_EQ(FormatAddress(rows[1].remoteAddress), "10.0.0.9");  // a dual-stack socket's IPv4 peer
    EXPECT_FALSE(rows[1].v6);
    EXPECT_TRUE(rows[2].v6);
    EXPECT_EQ(rows[2].localAddress, 0u);
    EXPECT_EQ(FormatIp(rows[2].Remote()), "2001:db8::1");
    EXPECT_EQ(rows[2].localPort, 1u);
    EXPECT_EQ(rows[3].state, 2u);  // LISTEN
    EXPECT_FALSE(rows[0].haveInfo);

    rows.clear();
    const auto r = netlink::ParseInetDiagDump(Bytes(dump.left(dump.size() - 3)), 2, rows);
    EXPECT_EQ(r.status, netlink::DumpStatus::Error);
    const auto shortMsg =
        netlink::ParseInetDiagDump(Bytes(Message(SOCK_DIAG_BY_FAMILY, 2).Add(std::uint64_t(0)).Bytes()), 2, rows);
    EXPECT_EQ(shortMsg.status, netlink::DumpStatus::Error);
}

TEST(NetlinkParse, SocketTcpInfo)
{
    const std::array<std::uint8_t, 16> v4a{192, 168, 1, 5}, v4b{93, 184, 216, 34};
    inet_diag_msg m{};
    m.idiag_family = AF_INET;
    m.idiag_state = 1;
    std::memcpy(m.id.idiag_src, v4a.data(), 16);
    std::memcpy(m.id.idiag_dst, v4b.data(), 16);
    // The kernel's struct tcp_info (linux/tcp.h): rtt at 68, rcv_rtt at 92
    // (both in the 104 bytes of Linux 2.6), bytes_acked at 120 and
    // bytes_received at 128 (Linux 4.1).
    QByteArray info(232, '\0');
    const std::uint32_t rtt = 21'500, rcvRtt = 195'000;
    const std::uint64_t acked = 123'456'789'012ull, received = 42;
    std::memcpy(info.data() + 68, &rtt, 4);
    std::memcpy(info.data() + 92, &rcvRtt, 4);
    std::memcpy(info.data() + 120, &acked, 8);
    std::memcpy(info.data() + 128, &received, 8);
    const struct {
        const char* what;
        qsizetype length;
        bool counters;
        quint32 rtt, rcvRtt;
    } cases[] = {
        {"a whole tcp_info", 232, true, rtt, rcvRtt},
        {"an old kernel's, without the byte counters", 104, false, rtt, rcvRtt},
        {"cut in bytes_received", 135, false, rtt, rcvRtt},
        {"cut in rcv_rtt", 94, false, rtt, 0},
        {"cut before rtt", 70, false, 0, 0},
        {"empty", 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TcpRow> rows;
        const QByteArray msg = Message(SOCK_DIAG_BY_FAMILY, 2).Add(m).Attr(INET_DIAG_INFO, info.left(c.length)).Bytes();
        ASSERT_EQ(netlink::ParseInetDiagDump(Bytes(msg), 2, rows).status, netlink::DumpStatus::More);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].haveInfo, c.counters);
        EXPECT_EQ(rows[0].rtt, c.rtt);
        EXPECT_EQ(rows[0].rcvRtt, c.rcvRtt);
        EXPECT_EQ(rows[0].bytesAcked, c.counters ? acked : 0);
        EXPECT_EQ(rows[0].bytesReceived, c.counters ? received : 0);
    }
    // An attribute that does not fit its message is an error: one longer
    // than the message, one whose message was cut inside it (after a whole
    // message, whose row stays), one shorter than its own header.
    const QByteArray whole = Message(SOCK_DIAG_BY_FAMILY, 2).Add(m).Attr(INET_DIAG_INFO, info).Bytes();
    const int attrAt = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(inet_diag_msg));
    QByteArray longer = whole;
    longer[attrAt] = char(0xFF);
    longer[attrAt + 1] = char(0x7F);
    QByteArray cut = whole.left(attrAt + 4 + 100);
    const std::uint32_t cutLength = std::uint32_t(cut.size());
    std::memcpy(cut.data(), &cutLength, 4);  // nlmsg_len: the message ends inside tcp_info
    QByteArray tiny = whole;
    tiny[attrAt] = char(2);
    tiny[attrAt + 1] = char(0);
    for (const auto& [what, bytes, kept] : {std::tuple("longer than its message", longer, 0u),
                                            std::tuple("message cut inside it", whole + cut, 1u),
                                            std::tuple("shorter than its header", tiny, 0u)}) {
        SCOPED_TRACE(what);
        std::vector<TcpRow> rows;
        const netlink::DumpResult r = netlink::ParseInetDiagDump(Bytes(bytes), 2, rows);
        EXPECT_EQ(r.status, netlink::DumpStatus::Error);
        EXPECT_TRUE(r.error.contains(QStringLiteral("socket attribute length"))) << r.error.toStdString();
        ASSERT_EQ(rows.size(), kept);
        if (kept) {
            EXPECT_EQ(rows[0].rcvRtt, rcvRtt);
        }
    }
}

TEST(NetlinkParse, SocketDumpCensusCountsEveryFamilyByState)
{
    const std::array<std::uint8_t, 16> v4a{192, 168, 1, 5}, v4b{93, 184, 216, 34};
    const std::array<std::uint8_t, 16> v6{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // Kernel states: 1 ESTABLISHED, 2 SYN_SENT, 3 SYN_RECV, 8 CLOSE_WAIT.
    const QByteArray dump = Socket(AF_INET, v4a, v4b, 40000, 443) + Socket(AF_INET6, v6, v6, 1, 2) +
                            Socket(AF_INET, v4a, v4b, 40001, 443, 2) + Socket(AF_INET6, v6, v6, 3, 4, 3) +
                            Socket(AF_INET, v4a, v4b, 40002, 443, 8);
    std::vector<TcpRow> rows;
    TcpCensus census;
    EXPECT_EQ(netlink::ParseInetDiagDump(Bytes(dump), 2, rows, &census).status, netlink::DumpStatus::More);
    EXPECT_EQ(census.established, 2u);
    EXPECT_EQ(census.opening, 2u);
    EXPECT_EQ(rows.size(), 5u);  // every socket, whatever its state
}

}  // namespace
