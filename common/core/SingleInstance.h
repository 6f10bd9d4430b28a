#pragma once

#include <QLockFile>
#include <QObject>

#include <memory>

class QLocalServer;

// One running copy per program and user. The lock file elects the running copy (a lock left by
// a crashed copy is taken over); the running copy listens on a local socket for requests to
// bring its window to the front. Both live in the user's runtime folder.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QString program, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this copy is now the running one; false when another live copy holds the lock.
    bool claim();

    // Whether a live copy of program runs; if so, it is asked to bring its window to the front.
    static bool activateRunning(const QString& program, int timeoutMs = 2000);

    static QString runtimeFolder();
    static QString lockPath(const QString& program);
    static QString socketPath(const QString& program);

signals:
    void activationRequested();

private:
    QString m_program;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
