#include "SingleInstance.h"

#include "FolderPaths.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>


namespace {
const QByteArray kActivate("activate\n");
const QByteArray kDone("ok\n");
} // namespace

SingleInstance::SingleInstance(QString program, QObject* parent)
    : QObject(parent)
    , m_program(std::move(program))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::runtimeFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

QString SingleInstance::lockPath(const QString& program)
{
    return FolderPaths::join(runtimeFolder(), program + QStringLiteral(".lock"));
}

QString SingleInstance::socketPath(const QString& program)
{
    return FolderPaths::join(runtimeFolder(), program + QStringLiteral(".socket"));
}

bool SingleInstance::claim()
{
    QDir().mkpath(runtimeFolder());
    m_lock = std::make_unique<QLockFile>(lockPath(m_program));
    // A lock whose owner process is gone is stale at once; a live owner keeps it.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return false;
    }
    // A socket file left by a crashed copy would block listen().
    QLocalServer::removeServer(socketPath(m_program));
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath(m_program)))
        qWarning("Cannot listen for activation requests: %s", qPrintable(m_server->errorString()));
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = m_server->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                if (!client->canReadLine()) {
                    // A request is one short line; anything longer is not ours.
                    if (client->bytesAvailable() > 64)
                        client->abort();
                    return;
                }
                if (client->readLine(64) == kActivate) {
                    emit activationRequested();
                    client->write(kDone);
                    client->flush();
                }
                client->disconnectFromServer();
            });
        }
    });
    return true;
}

bool SingleInstance::activateRunning(const QString& program, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath(program));
    if (socket.waitForConnected(timeoutMs)) {
        socket.write(kActivate);
        socket.flush();
        if (socket.waitForReadyRead(timeoutMs) && socket.readLine(64) == kDone)
            return true;
    }
    // No answer on the socket: the program still runs if a live process holds its lock. Taking the
    // lock for a moment asks exactly that (QLockFile knows a crashed owner's lock from a live one).
    QLockFile lock(lockPath(program));
    lock.setStaleLockTime(0);
    if (lock.tryLock(0)) {
        lock.unlock();
        return false;
    }
    return lock.error() == QLockFile::LockFailedError;
}
