#pragma once
// A dbus-daemon of the test's own: the distribution's session configuration,
// listening in a temporary folder, ended with the object. Stands in for the
// system bus, which this container and CI do not have. `address` stays empty
// when dbus-daemon is not installed or does not start.
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

namespace vantrel::test {

class PrivateDbus {
public:
    PrivateDbus()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return;
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {"--session", "--address=unix:dir=" + m_dir.path(), "--nofork", "--print-address=1"});
        if (!m_daemon.waitForStarted(5000))
            return;
        QElapsedTimer t;
        t.start();
        while (!m_daemon.canReadLine() && t.elapsed() < 10000)
            m_daemon.waitForReadyRead(100);
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateDbus()
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        m_daemon.waitForFinished(2000);
    }
    PrivateDbus(const PrivateDbus&) = delete;
    PrivateDbus& operator=(const PrivateDbus&) = delete;

    QString address;

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
};

}  // namespace vantrel::test
