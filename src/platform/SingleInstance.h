#pragma once
// One monitor per user and display. The first start listens on a local socket
// in the abstract namespace named with the user id and the display; a later
// start on the same display connects, asks the first to show itself and ends.
// A start on another display (a second desktop session, a nested X server)
// gets a monitor of its own. Binding an abstract name is atomic, so two starts
// at once cannot both become the first, and a crash leaves no stale socket
// file. Abstract names carry no permissions, so each side trusts only a peer
// of its own user id (SO_PEERCRED): the first obeys no one else, and a later
// start treats a listener of another user as no running monitor.
//
// Plain sockets watched by the event loop, without Qt Network: the monitor
// has no other use for that library, which with the Kerberos and proxy
// libraries it links costs about 1.5 MB resident.
#include <QObject>
#include <QString>

#include <sys/types.h>

#include <chrono>
#include <map>

class QSocketNotifier;
class QTimer;

namespace vantrel {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,    // this process is the one instance; activationRequested() may fire
        Secondary,  // another instance runs and was asked to come forward
        OtherUser,  // the name is held by a process of another user: no monitor of ours runs
        Failed,     // neither listening nor reaching the other worked
    };

    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The display part of the name: "x" and the X display without its screen
    // number (":0.1" and "unix:0" are ":0"), or "wl" and the Wayland socket
    // name, by the Qt platform in use (an "xcb" platform or an unknown one
    // with DISPLAY set means X). Empty without a display. Characters other
    // than letters, digits and ".:_-" become '_', and a long name is cut, so
    // the whole name fits a socket address.
    static QString DisplayKey(const QString& platform, const QString& x11Display,
                              const QString& waylandDisplay);

    // "vantrel-<uid>" and, when displayKey is not empty, "-<displayKey>".
    static QString DefaultName(const QString& displayKey = {});

    // Becomes the primary, or asks the running one to activate itself (waiting
    // at most timeoutMs for its answer).
    Role Start(int timeoutMs = 1000);

    QString Name() const { return m_name; }
    // With Role::OtherUser: the user id of the process that holds the name.
    uid_t OtherUid() const { return m_otherUid; }

    // Refused connections (peers of another user) are logged at most once per
    // interval, with a count: any local user can connect to an abstract name
    // as often as it likes. One minute unless a test shortens it.
    void SetRefusalLogInterval(std::chrono::milliseconds interval) { m_refusalLogInterval = interval; }

Q_SIGNALS:
    // A second start of the same user asked this instance to show itself.
    void activationRequested();

private:
    enum class Answer { Activated, NoAnswer, OtherUser };

    void OnNewConnection();
    void OnReadable(int fd);
    void Drop(int fd);
    void NoteRefusal(long uid);
    void LogRefusals();
    Answer AskPrimary(int timeoutMs);

    QString m_name;
    int m_listener = -1;
    QSocketNotifier* m_listenNotifier = nullptr;
    struct Peer {
        QSocketNotifier* notifier = nullptr;
        QByteArray received;
    };
    std::map<int, Peer> m_peers;  // accepted connections of our own user, by descriptor
    uid_t m_otherUid = 0;

    std::chrono::milliseconds m_refusalLogInterval = std::chrono::minutes(1);
    QTimer* m_refusalLogTimer = nullptr;  // running while the interval since the last line lasts
    long long m_refusalsUnlogged = 0;     // refusals since the last line
    long m_lastRefusedUid = -1;           // sender of the latest refusal, -1 when unreadable
};

}  // namespace vantrel
