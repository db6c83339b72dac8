/*
 * Builds a temporary folder laid out like /sys/class/net, with one subfolder per link holding its
 * type, flags, operstate and speed files, so detector code can be pointed at Root() instead of
 * /sys. Links come from the constructor's list or from later Add calls.
 */
#pragma once
// A folder that stands for /sys, with the attributes of a few network links.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <initializer_list>

struct FakeLink {
    const char* name;
    const char* type;       // nullptr: no such file
    const char* flags;
    const char* operstate;
    const char* speed;
};

class SysfsFixture {
public:
    explicit SysfsFixture(std::initializer_list<FakeLink> links)
    {
        for (const FakeLink& link : links)
            Add(link);
    }
    QString Root() const { return m_dir.path(); }

    void Add(const FakeLink& link)
    {
        const QString folder = m_dir.path() + "/class/net/" + link.name;
        QDir().mkpath(folder);
        Write(folder + "/type", link.type);
        Write(folder + "/flags", link.flags);
        Write(folder + "/operstate", link.operstate);
        Write(folder + "/speed", link.speed);
    }

private:
    // A null text writes no file, so readers see the attribute as missing; a failed open is
    // ignored.
    static void Write(const QString& path, const char* text)
    {
        if (!text)
            return;
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
    }
    // Removed with its contents when the fixture is destroyed, so Root() is usable only while the
    // fixture lives.
    QTemporaryDir m_dir;
};

// Attributes as the kernel prints them.
inline constexpr const char* kPppFlags = "0x10d1\n";  // UP|POINTOPOINT|RUNNING|NOARP|MULTICAST
inline constexpr FakeLink kLoopback{"lo", "772\n", "0x9\n", "unknown\n", nullptr};
inline constexpr FakeLink kEthernet{"eth0", "1\n", "0x1043\n", "up\n", "1000\n"};
