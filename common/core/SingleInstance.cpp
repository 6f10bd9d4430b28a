#include "SingleInstance.h"

#include "FolderPaths.h"
#include "LocalStream.h"
#include "SystemError.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {
const QByteArray kActivate("activate\n");
const QByteArray kDone("ok\n");
} // namespace

SingleInstance::SingleInstance(QString program, QObject* parent) : QObject(parent), m_program(std::move(program)) {}

SingleInstance::~SingleInstance() = default;

namespace {

bool fromEnvironment()
{
    return !qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR");
}

} // namespace

QString SingleInstance::runtimeFolder()
{
    if (fromEnvironment())
        return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Never the temporary folder itself: a fixed name there is anybody's to take first.
    return FolderPaths::join(QDir::tempPath(), QStringLiteral("binstocking-runtime-%1").arg(::geteuid()));
}

bool SingleInstance::prepareRuntimeFolder(QString* error)
{
    const QString folder = runtimeFolder();
    const auto refuse = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (folder.isEmpty())
        return refuse(QStringLiteral("The runtime folder that XDG_RUNTIME_DIR names (%1) cannot be used: it must be "
                                     "a folder of yours that only you can open.")
                          .arg(qEnvironmentVariable("XDG_RUNTIME_DIR")));
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return refuse(QStringLiteral("The runtime folder %1 cannot be made: %2").arg(folder, systemError(errno)));
    struct stat status = {};
    if (::lstat(path.constData(), &status) != 0)
        return refuse(QStringLiteral("The runtime folder %1 cannot be read: %2").arg(folder, systemError(errno)));
    const QString remedy = fromEnvironment() ? QStringLiteral("Check the XDG_RUNTIME_DIR variable.")
                                             : QStringLiteral("Remove it, or set XDG_RUNTIME_DIR to a private folder.");
    if (!S_ISDIR(status.st_mode))
        return refuse(QStringLiteral("The runtime folder %1 is not a folder (a link or a file is in its place). %2")
                          .arg(folder, remedy));
    if (status.st_uid != ::geteuid())
        return refuse(QStringLiteral("The runtime folder %1 belongs to another user (user ID %2), not to you. %3")
                          .arg(folder)
                          .arg(status.st_uid)
                          .arg(remedy));
    if ((status.st_mode & 077) != 0)
        return refuse(
            QStringLiteral("The runtime folder %1 can be opened by other users (mode %2; it must be 0700). %3")
                .arg(folder, QString::number(status.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0')), remedy));
    return true;
}

QString SingleInstance::lockPath(const QString& program)
{
    return FolderPaths::join(runtimeFolder(), program + QStringLiteral(".lock"));
}

QString SingleInstance::socketPath(const QString& program)
{
    return FolderPaths::join(runtimeFolder(), program + QStringLiteral(".socket"));
}

bool SingleInstance::heldByAnother(const QLockFile& lock, const QString& path)
{
    // QLockFile also says "held" when its name is taken by a folder: only a lock file is a copy.
    return lock.error() == QLockFile::LockFailedError && QFileInfo(path).isFile();
}

SingleInstance::Claim SingleInstance::claim()
{
    m_error.clear();
    const QString folder = runtimeFolder();
    const QString path = lockPath(m_program);
    if (!prepareRuntimeFolder(&m_error))
        return Claim::Failed;
    m_lock = std::make_unique<QLockFile>(path);
    // A lock whose owner process is gone is stale at once; a live owner keeps it.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        const bool held = heldByAnother(*m_lock, path);
        if (!held) {
            m_error = m_lock->error() == QLockFile::PermissionError
                          ? QStringLiteral("The lock file %1 cannot be made: there is no permission to write in "
                                           "the runtime folder %2.")
                                .arg(path, folder)
                          : QStringLiteral("The lock file %1 in the runtime folder %2 cannot be made or is not a "
                                           "lock file.")
                                .arg(path, folder);
        }
        m_lock.reset();
        return held ? Claim::AlreadyRunning : Claim::Failed;
    }
    // A socket file left by a crashed copy would block listen().
    LocalStreamServer::removeServer(socketPath(m_program));
    m_server = new LocalStreamServer(this);
    if (!m_server->listen(socketPath(m_program)))
        qWarning("Cannot listen for activation requests: %s", qPrintable(m_server->errorString()));
    connect(m_server, &LocalStreamServer::newConnection, this, [this] {
        while (LocalStreamSocket* client = m_server->nextPendingConnection()) {
            connect(client, &LocalStreamSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &LocalStreamSocket::readyRead, this, [this, client] {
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
    return Claim::Claimed;
}

bool SingleInstance::activateRunning(const QString& program, int timeoutMs)
{
    // Nothing of ours can run behind a folder that is not ours; claim() says what is wrong with it.
    if (!prepareRuntimeFolder(nullptr))
        return false;
    LocalStreamSocket socket;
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
    return heldByAnother(lock, lockPath(program));
}
