#pragma once

#include <QLockFile>
#include <QObject>

#include <memory>

class LocalStreamServer;

// One running copy per program and user. The lock file elects the running copy (a lock left by
// a crashed copy is taken over); the running copy listens on a local socket for requests to
// bring its window to the front. Both live in the user's runtime folder.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QString program, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Claim
    {
        Claimed,        // this copy is now the running one
        AlreadyRunning, // another live copy holds the lock
        Failed          // the lock cannot be taken at all; see errorString()
    };
    Claim claim();
    // Why the last claim failed, naming the lock file and the runtime folder.
    QString errorString() const { return m_error; }

    // Whether a live copy of program runs; if so, it is asked to bring its window to the front.
    static bool activateRunning(const QString& program, int timeoutMs = 2000);

    // Where locks and sockets live: $XDG_RUNTIME_DIR, or, when it is unset, a folder of this
    // user's own under the temporary folder (binstocking-runtime-<uid>). The programs and the
    // handheld command compute the same path.
    static QString runtimeFolder();
    // Makes the runtime folder when it is missing and checks that it is a folder (not a link),
    // owned by this user and closed to everybody else, as Qt checks its own. False, with a
    // message that says what is wrong and where, when it is not: another user could otherwise
    // take the locks or the handheld's connection.
    static bool prepareRuntimeFolder(QString* error);
    static QString lockPath(const QString& program);
    static QString socketPath(const QString& program);
    // Whether a failed tryLock() of lock means that a live copy holds it, rather than that the
    // lock file cannot be made (a folder without write permission, something else by its name).
    static bool heldByAnother(const QLockFile& lock, const QString& path);

signals:
    void activationRequested();

private:
    QString m_program;
    std::unique_ptr<QLockFile> m_lock;
    LocalStreamServer* m_server = nullptr;
    QString m_error;
};
