#pragma once
// One monitor per user. The first start listens on a local socket in the
// abstract namespace named with the user id; a later start connects, asks the
// first to show itself and ends. Binding an abstract name is atomic, so two
// starts at once cannot both become the first, and a crash leaves no stale
// socket file. Abstract names carry no permissions, so the first obeys only a
// peer of its own user id (SO_PEERCRED).
#include <QObject>
#include <QString>

class QLocalServer;

namespace vantrel {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,    // this process is the one instance; activationRequested() may fire
        Secondary,  // another instance runs and was asked to come forward
        Failed,     // neither listening nor reaching the other worked
    };

    explicit SingleInstance(const QString& name = DefaultName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // "vantrel-<uid>".
    static QString DefaultName();

    // Becomes the primary, or asks the running one to activate itself (waiting
    // at most timeoutMs for its answer).
    Role Start(int timeoutMs = 1000);

Q_SIGNALS:
    // A second start of the same user asked this instance to show itself.
    void activationRequested();

private:
    void OnNewConnection();
    bool AskPrimary(int timeoutMs);

    QString m_name;
    QLocalServer* m_server = nullptr;
};

}  // namespace vantrel
