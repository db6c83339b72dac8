// single_instance_probe NAME HOLD_MS [REFUSAL_LOG_MS]: takes the single-instance
// role under NAME and prints it ("primary", "secondary", "other-user UID" or
// "failed"). A primary stays for HOLD_MS milliseconds and prints "activated"
// for each activation request; REFUSAL_LOG_MS shortens the interval between
// its log lines about refused peers.
//
// single_instance_probe --raw NAME: connects to NAME as any process can, with
// no check of its own, writes the activation request itself and prints what
// came back ("answer: ..."), "refused" when the listener closed without an
// answer, or "no listener".
//
// single_instance_probe --squat NAME HOLD_MS: listens on NAME in the abstract
// namespace as a hostile local user would, answers "ok" to anyone who asks,
// prints "listening" and stays for HOLD_MS milliseconds.
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Squat(QCoreApplication& app, const QString& name, int holdMs)
{
    QLocalServer server;
    server.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (!server.listen(name)) {
        std::printf("cannot listen\n");
        return 1;
    }
    QObject::connect(&server, &QLocalServer::newConnection, [&server] {
        while (QLocalSocket* s = server.nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::readyRead, s, [s] {
                s->readAll();
                s->write("ok\n");
                s->flush();
            });
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    std::printf("listening\n");
    std::fflush(stdout);
    QTimer::singleShot(holdMs, &app, &QCoreApplication::quit);
    return app.exec();
}

int Raw(const QString& name)
{
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(name);
    if (!socket.waitForConnected(5000)) {
        std::printf("no listener\n");
        return 1;
    }
    socket.write("activate\n");
    socket.waitForBytesWritten(5000);
    // The listener answers at once or closes at once; 5 s bounds a hang.
    QByteArray answer;
    while (socket.state() == QLocalSocket::ConnectedState && !answer.contains('\n')) {
        if (!socket.waitForReadyRead(5000))
            break;
        answer += socket.readAll();
    }
    answer += socket.readAll();
    if (answer.isEmpty())
        std::printf("refused\n");
    else
        std::printf("answer: %s", answer.constData());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--raw") == 0)
        return Raw(QString::fromLocal8Bit(argv[2]));
    if (argc == 4 && std::strcmp(argv[1], "--squat") == 0)
        return Squat(app, QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    if (argc < 3)
        return 2;
    vantrel::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    if (argc >= 4)
        instance.SetRefusalLogInterval(std::chrono::milliseconds(std::atoi(argv[3])));
    const auto role = instance.Start(1000);
    if (role == vantrel::SingleInstance::Role::Secondary) {
        std::printf("secondary\n");
        return 0;
    }
    if (role == vantrel::SingleInstance::Role::OtherUser) {
        std::printf("other-user %lu\n", static_cast<unsigned long>(instance.OtherUid()));
        return 0;
    }
    if (role == vantrel::SingleInstance::Role::Failed) {
        std::printf("failed\n");
        return 1;
    }
    std::printf("primary\n");
    std::fflush(stdout);
    QObject::connect(&instance, &vantrel::SingleInstance::activationRequested, [] {
        std::printf("activated\n");
        std::fflush(stdout);
    });
    QTimer::singleShot(std::atoi(argv[2]), &app, &QCoreApplication::quit);
    return app.exec();
}
