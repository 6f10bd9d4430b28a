/*
 * Elects, through a lock file beside the socket path, the one program that may listen there, and
 * puts failures into words for the user. claim() drops any earlier lock, has the runtime folder
 * prepared, takes the lock and only then removes what stands at the socket path. The lock object
 * kept in m_lock carries the right until release() or destruction. listenFailure() uses none of
 * that state: it examines the path after listening has failed.
 */
#include "LinkAddress.h"

#include "LocalStream.h"
#include "SingleInstance.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/un.h>

namespace {

// The longest socket path the system takes, without its terminating zero byte.
constexpr qsizetype kMaxSocketPathBytes = qsizetype(sizeof(sockaddr_un::sun_path)) - 1;

QString failed(const QString& socketPath, const QString& cause)
{
    // Both values go into one arg() call, so a "%2" inside the path is not taken for the second
    // placeholder.
    return QStringLiteral("Listening for the handheld on %1 failed: %2").arg(socketPath, cause);
}

} // namespace

LinkAddress::~LinkAddress()
{
    release();
}

bool LinkAddress::claim(const QString& socketPath)
{
    // A lock still held from an earlier claim of the same path would make tryLock() fail below. So
    // a claim that fails leaves no lock held.
    release();
    m_error.clear();
    QString folderError;
    if (!SingleInstance::prepareRuntimeFolder(&folderError)) {
        m_error = failed(socketPath, folderError);
        return false;
    }
    const QString lockPath = socketPath + QStringLiteral(".lock");
    auto lock = std::make_unique<QLockFile>(lockPath);
    // A lock whose program is gone is stale at once; a live program keeps it.
    lock->setStaleLockTime(0);
    // Zero means a single attempt without waiting.
    if (!lock->tryLock(0)) {
        if (SingleInstance::heldByAnother(*lock, lockPath)) {
            m_error = failed(socketPath, QStringLiteral("another program (Quennet or Pellory) is listening there."));
        } else {
            const QString folder = QFileInfo(lockPath).absolutePath();
            m_error = failed(socketPath, lock->error() == QLockFile::PermissionError
                                             ? QStringLiteral("there is no permission to write in the runtime "
                                                              "folder %1.")
                                                   .arg(folder)
                                             : QStringLiteral("its lock file %1 cannot be made in the runtime "
                                                              "folder %2.")
                                                   .arg(lockPath, folder));
        }
        return false;
    }
    m_lock = std::move(lock);
    // Holding the lock, any socket file here is one a crashed program left; it would block listening.
    LocalStreamServer::removeServer(socketPath);
    return true;
}

void LinkAddress::release()
{
    // m_lock is null before a claim and after a failed one, so release() may be called at any
    // time.
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}

QString LinkAddress::listenFailure(const QString& socketPath, const LocalStreamServer& server)
{
    const QFileInfo socket(socketPath);
    const QString folder = socket.absolutePath();
    // The limit counts encoded bytes, not characters: in UTF-8 an "é" takes two, so a path of 100
    // characters with 8 of them has 108 bytes, one over Linux's 107.
    const qsizetype bytes = QFile::encodeName(socket.absoluteFilePath()).size();
    if (bytes > kMaxSocketPathBytes) {
        return failed(socketPath, QStringLiteral("the path is %1 bytes long, more than the %2 the system allows for "
                                                 "a socket. Use a runtime folder with a shorter path (the "
                                                 "XDG_RUNTIME_DIR variable).")
                                      .arg(bytes)
                                      .arg(kMaxSocketPathBytes));
    }
    if (!QFileInfo(folder).isDir())
        return failed(socketPath, QStringLiteral("the runtime folder %1 does not exist.").arg(folder));
    struct stat status;
    // lstat() looks at the name itself, so a symbolic link counts as being in the way, even one
    // that points to a socket.
    if (::lstat(QFile::encodeName(socketPath).constData(), &status) == 0 && !S_ISSOCK(status.st_mode))
        return failed(socketPath, QStringLiteral("a file or folder of that name is in the way."));
    switch (server.serverError()) {
    case LocalStreamSocket::Error::NoPermission:
        return failed(
            socketPath,
            QStringLiteral("there is no permission to make the socket in the runtime folder %1.").arg(folder));
    case LocalStreamSocket::Error::AddressInUse:
        return failed(socketPath, QStringLiteral("another program is listening there."));
    default:
        return failed(socketPath, server.errorString() + QLatin1Char('.'));
    }
}
