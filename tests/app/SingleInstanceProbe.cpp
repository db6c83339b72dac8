// single_instance_probe NAME HOLD_MS: takes the single-instance role under NAME
// and prints it ("primary", "secondary", "other-user UID" or "failed"). A
// primary stays for HOLD_MS milliseconds and prints "activated" for each
// activation request.
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    vantrel::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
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
