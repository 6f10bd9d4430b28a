/*
 * Carries byte streams over Unix domain sockets, with a QIODevice for a connection and a server
 * that accepts them. Input moves from the system into m_read in readFromSocket(), and deliver()
 * announces it and handles the end of the stream. Output queues in m_write until writeToSocket()
 * sends it. Notifiers drive both from the event loop, while the waitFor functions poll the same
 * descriptor and run the same steps. A signal handler may destroy the object that emitted, so code
 * that touches members after such a signal first checks a QPointer.
 */
#include "LocalStream.h"

#include "SystemError.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using Error = LocalStreamSocket::Error;

namespace {

// The longest socket path the system takes, without its terminating zero byte.
constexpr qsizetype kMaxPathBytes = qsizetype(sizeof(sockaddr_un::sun_path)) - 1;
// Reads per wake-up before the event loop gets its turn again, and the size of each.
constexpr int kReadsPerWakeUp = 16;
// Sixteen full reads of 64 KiB make at most 1 MiB per wake-up.
constexpr qsizetype kReadChunk = 64 * 1024;
// A full queue at the server is tried again this often.
constexpr int kRetryMs = 10;

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

Error classify(int error, const QString& path)
{
    switch (error) {
    case ENAMETOOLONG:
        return Error::PathTooLong;
    case ENOENT:
    case ENOTDIR:
        // The system reports a missing folder and a missing socket file with the same code, so the
        // folder itself is looked at.
        return QFileInfo(folderOf(path)).isDir() ? Error::NobodyListening : Error::FolderMissing;
    // The socket file is there but no server listens behind it, as when a program ended without
    // removing it.
    case ECONNREFUSED:
        return Error::NobodyListening;
    case EACCES:
    case EPERM:
        return Error::NoPermission;
    case EADDRINUSE:
        return Error::AddressInUse;
    case EPIPE:
    case ECONNRESET:
        return Error::PeerClosed;
    default:
        return Error::Other;
    }
}

// The code matters only for Error::Other; listening picks the wording for a refused permission,
// which concerns the folder for a server and the socket file for a client.
QString describe(Error error, int code, const QString& path, bool listening)
{
    switch (error) {
    case Error::None:
        return {};
    case Error::PathTooLong:
        return QStringLiteral("the path %1 is %2 bytes long, more than the %3 the system allows for a socket")
            .arg(path)
            .arg(QFile::encodeName(path).size())
            .arg(kMaxPathBytes);
    case Error::FolderMissing:
        return QStringLiteral("the folder %1 does not exist").arg(folderOf(path));
    case Error::NobodyListening:
        return QStringLiteral("nobody is listening on %1").arg(path);
    case Error::NoPermission:
        return listening
                   ? QStringLiteral("there is no permission to make a socket in the folder %1").arg(folderOf(path))
                   : QStringLiteral("there is no permission to open %1").arg(path);
    case Error::AddressInUse:
        return QStringLiteral("something named %1 is already there").arg(path);
    case Error::PeerClosed:
        return QStringLiteral("the other end of %1 closed the connection").arg(path);
    case Error::Other:
        break;
    }
    return QStringLiteral("%1: %2").arg(path, systemError(code));
}

// False with error set when path does not fit into a socket address.
bool makeAddress(const QString& path, sockaddr_un& address, Error& error)
{
    const QByteArray encoded = QFile::encodeName(path);
    // Counted in encoded bytes, not characters: a name with accents can be too long although it
    // looks short. An empty path is refused as well, since on Linux an address that starts with a
    // zero byte does not name a file.
    if (encoded.size() > kMaxPathBytes || encoded.isEmpty()) {
        error = encoded.isEmpty() ? Error::FolderMissing : Error::PathTooLong;
        return false;
    }
    // Clearing the whole address also supplies the zero byte that ends the path.
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    return true;
}

// Non-blocking, so that a call with nothing to do returns EAGAIN instead of stopping the event
// loop; close-on-exec keeps the descriptor out of programs started from here.
int newSocket()
{
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

} // namespace

LocalStreamSocket::LocalStreamSocket(QObject* parent) : QIODevice(parent) {}

LocalStreamSocket::~LocalStreamSocket()
{
    // No signals from here: whoever listens may be half gone too.
    delete m_readable;
    // The notifiers go before the descriptor is closed, so that none watches a number the system
    // may hand out again.
    delete m_writable;
    if (m_fd >= 0)
        ::close(m_fd);
}

void LocalStreamSocket::connectToServer(const QString& path)
{
    // The device can still be open while unconnected: after the peer closed, the rest of the input
    // stays readable until close().
    if (m_state != State::Unconnected || isOpen())
        abort();
    m_path = path;
    m_error = Error::None;
    m_read.clear();
    m_write.clear();
    m_writeStart = 0;
    sockaddr_un address;
    Error addressError = Error::None;
    if (!makeAddress(path, address, addressError))
        return fail(addressError, describe(addressError, 0, path, false));
    m_fd = newSocket();
    if (m_fd < 0)
        return fail(Error::Other, describe(Error::Other, errno, path, false));
    m_state = State::Connecting;
    // This may settle at once, so connected() or errorOccurred() can be emitted before
    // connectToServer() returns; handlers must be attached earlier.
    tryConnect();
}

// True means the attempt is settled, well or badly, and m_state tells which; false means the
// server's queue is full and the timer will call again.
bool LocalStreamSocket::tryConnect()
{
    if (m_state != State::Connecting)
        return true;
    sockaddr_un address;
    Error addressError = Error::None;
    // The result needs no check: connectToServer() has already accepted this path.
    makeAddress(m_path, address, addressError);
    int result = 0;
    do {
        result = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result == 0 || errno == EISCONN) {
        if (m_retry)
            m_retry->stop();
        m_state = State::Connected;
        // Unbuffered, because m_read is the buffer and QIODevice would otherwise keep a second
        // one.
        QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
        startNotifiers();
        emit connected();
        return true;
    }
    if (errno == EAGAIN) {
        // The server has not taken its earlier connections yet.
        if (!m_retry) {
            m_retry = new QTimer(this);
            m_retry->setSingleShot(true);
            m_retry->setInterval(kRetryMs);
            connect(m_retry, &QTimer::timeout, this, &LocalStreamSocket::tryConnect);
        }
        m_retry->start();
        return false;
    }
    const int code = errno;
    ::close(m_fd);
    // Descriptor and state are reset before fail() emits, so a handler may start a new connection
    // from inside the signal.
    m_fd = -1;
    m_state = State::Unconnected;
    const Error error = classify(code, m_path);
    fail(error, describe(error, code, m_path, false));
    return true;
}

bool LocalStreamSocket::waitForConnected(int msecs)
{
    const QDeadlineTimer deadline(msecs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(msecs));
    // At least one attempt is made, even with a time of 0. After a timeout the state stays
    // Connecting and the retry timer goes on once the event loop runs.
    while (!tryConnect()) {
        if (deadline.hasExpired())
            break;
        ::poll(nullptr, 0, int(qMin<qint64>(kRetryMs, deadline.remainingTime())));
    }
    return m_state == State::Connected;
}

// Takes ownership of a connected, non-blocking descriptor, as accept4() delivers it. No
// connected() is emitted, since the connection existed before this object.
void LocalStreamSocket::adopt(int fd)
{
    m_fd = fd;
    m_state = State::Connected;
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    startNotifiers();
}

void LocalStreamSocket::startNotifiers()
{
    m_readable = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    connect(m_readable, &QSocketNotifier::activated, this, &LocalStreamSocket::onReadable);
    m_writable = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Write, this);
    // Off while nothing is queued: an idle socket is nearly always writable and would wake the
    // event loop without end. writeData() switches it on, writeToSocket() off again.
    m_writable->setEnabled(false);
    connect(m_writable, &QSocketNotifier::activated, this, &LocalStreamSocket::onWritable);
}

LocalStreamSocket::ReadResult LocalStreamSocket::readFromSocket()
{
    ReadResult result;
    for (int reads = 0; reads < kReadsPerWakeUp;) {
        const qsizetype before = m_read.size();
        // Room for a whole chunk is made first and cut back to what arrived: with 100 bytes held
        // and 300 received, the size goes to 65636 and then to 400.
        m_read.resize(before + kReadChunk);
        const ssize_t got = ::read(m_fd, m_read.data() + before, size_t(kReadChunk));
        m_read.resize(before + qMax<qsizetype>(got, 0));
        if (got > 0) {
            result.got += got;
            if (got < kReadChunk)
                break; // the socket is empty for now
            ++reads;
            continue;
        }
        // The peer closed its end in the normal way; systemError stays 0, which deliver() reports
        // as PeerClosed.
        if (got == 0) {
            result.ended = true;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            result.ended = true;
            result.systemError = errno;
        }
        break;
    }
    return result;
}

// Tells the caller whether the connection is still in use; false also when a handler destroyed the
// socket. The order is fixed: readyRead() first, then the error, then disconnected(), so that the
// last data is announced before the end.
bool LocalStreamSocket::deliver(const ReadResult& result)
{
    QPointer<LocalStreamSocket> alive(this);
    if (result.got > 0)
        emitReadyRead();
    if (!alive)
        return false;
    // Looked up again because the readyRead() handler may have closed the connection.
    if (!result.ended)
        return m_state == State::Connected || m_state == State::Closing;
    // What arrived before the end stays readable.
    const Error error = result.systemError != 0 ? classify(result.systemError, m_path) : Error::PeerClosed;
    fail(error, describe(error, result.systemError, m_path, false));
    if (alive)
        closeConnection();
    return false;
}

void LocalStreamSocket::onReadable()
{
    if (m_fd >= 0)
        deliver(readFromSocket());
}

void LocalStreamSocket::emitReadyRead()
{
    // A handler that waits for more data itself is not called again from inside that wait.
    if (m_inReadyRead)
        return;
    QPointer<LocalStreamSocket> alive(this);
    m_inReadyRead = true;
    emit readyRead();
    if (alive)
        m_inReadyRead = false;
}

// Sends as much as the system takes now. Returns the bytes sent, 0 when none could be, or -1 after
// an error, when the connection has been closed and the socket may be gone.
qint64 LocalStreamSocket::writeToSocket()
{
    qint64 total = 0;
    while (m_writeStart < m_write.size()) {
        // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE and by default
        // end the program; this way it comes back as EPIPE.
        const ssize_t written = ::send(m_fd, m_write.constData() + m_writeStart, size_t(m_write.size() - m_writeStart),
                                       MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written > 0) {
            // Only the start moves, which saves shifting the rest after each partial send: with 4
            // of 10 bytes sent it is 4, and bytesToWrite() gives 6. The buffer is cleared once
            // everything is out.
            m_writeStart += written;
            total += written;
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        const int code = written < 0 ? errno : EPIPE;
        const Error error = classify(code, m_path);
        QPointer<LocalStreamSocket> alive(this);
        fail(error, describe(error, code, m_path, false));
        if (alive)
            closeConnection();
        return -1;
    }
    if (m_writeStart == m_write.size()) {
        m_write.clear();
        m_writeStart = 0;
    }
    if (m_writable)
        m_writable->setEnabled(!m_write.isEmpty());
    // Last, because the handler may destroy this socket; only a local value is used afterwards.
    if (total > 0)
        emitBytesWritten(total);
    return total;
}

void LocalStreamSocket::emitBytesWritten(qint64 written)
{
    if (m_inBytesWritten)
        return;
    QPointer<LocalStreamSocket> alive(this);
    m_inBytesWritten = true;
    emit bytesWritten(written);
    if (alive)
        m_inBytesWritten = false;
}

void LocalStreamSocket::onWritable()
{
    if (m_fd < 0)
        return;
    QPointer<LocalStreamSocket> alive(this);
    // Finishes a close that was waiting for queued output. The call comes first in the condition
    // since it may destroy the socket, and alive is tested before any member is read.
    if (writeToSocket() >= 0 && alive && m_state == State::Closing && m_write.isEmpty())
        closeConnection();
}

bool LocalStreamSocket::flush()
{
    if (m_fd < 0 || m_state == State::Connecting)
        return false;
    QPointer<LocalStreamSocket> alive(this);
    const qint64 written = writeToSocket();
    if (alive && written >= 0 && m_state == State::Closing && m_write.isEmpty())
        closeConnection();
    // False also when nothing was queued, so it does not by itself mean an error.
    return written > 0;
}

qint64 LocalStreamSocket::bytesAvailable() const
{
    // The base class adds what it holds itself, such as bytes put back with ungetChar().
    return m_read.size() + QIODevice::bytesAvailable();
}

qint64 LocalStreamSocket::bytesToWrite() const
{
    return m_write.size() - m_writeStart;
}

bool LocalStreamSocket::canReadLine() const
{
    return m_read.contains('\n') || QIODevice::canReadLine();
}

qint64 LocalStreamSocket::readData(char* data, qint64 maxSize)
{
    const qsizetype taken = qsizetype(qMin<qint64>(maxSize, m_read.size()));
    // While connected, 0 means nothing has arrived yet; in other states -1 tells QIODevice that
    // nothing more will come. Input left in m_read is handed out first in either case.
    if (taken == 0)
        return m_state == State::Connected ? 0 : -1;
    std::memcpy(data, m_read.constData(), size_t(taken));
    m_read.remove(0, taken);
    return taken;
}

qint64 LocalStreamSocket::readLineData(char* data, qint64 maxSize)
{
    const qsizetype end = m_read.indexOf('\n');
    // The line includes its '\n': for "ab\ncd" the end is 2 and 3 bytes are given. Without a '\n'
    // everything held counts as the line.
    const qint64 line = end >= 0 ? qint64(end) + 1 : qint64(m_read.size());
    return readData(data, qMin(maxSize, line));
}

qint64 LocalStreamSocket::writeData(const char* data, qint64 size)
{
    if (m_state != State::Connected) {
        setErrorString(
            QStringLiteral("%1 is not connected").arg(m_path.isEmpty() ? QStringLiteral("the socket") : m_path));
        return -1;
    }
    // Only queues: sending happens from the event loop, flush() or waitForBytesWritten().
    m_write.append(data, qsizetype(size));
    if (m_writable)
        m_writable->setEnabled(true);
    return size;
}

bool LocalStreamSocket::waitForReadyRead(int msecs)
{
    const QDeadlineTimer deadline(msecs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(msecs));
    // Waits for new input; bytes already in m_read do not end the wait.
    while (m_fd >= 0 && m_state == State::Connected) {
        pollfd watched = {m_fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, deadline.isForever() ? -1 : int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ReadResult result = readFromSocket();
        // A handler may have destroyed this socket by now, so the two tests below use only local
        // values.
        const bool open = deliver(result);
        if (result.got > 0)
            return true;
        if (!open)
            return false;
    }
    return false;
}

bool LocalStreamSocket::waitForBytesWritten(int msecs)
{
    const QDeadlineTimer deadline(msecs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(msecs));
    // Closing is allowed here, so a caller can wait until the output left after
    // disconnectFromServer() has gone.
    while (m_fd >= 0 && !m_write.isEmpty() && m_state != State::Connecting) {
        pollfd watched = {m_fd, POLLOUT, 0};
        const int ready = ::poll(&watched, 1, deadline.isForever() ? -1 : int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        QPointer<LocalStreamSocket> alive(this);
        const qint64 written = writeToSocket();
        if (!alive || written < 0)
            return false;
        if (m_state == State::Closing && m_write.isEmpty())
            closeConnection();
        if (written > 0)
            return true;
    }
    return false;
}

void LocalStreamSocket::disconnectFromServer()
{
    switch (m_state) {
    case State::Unconnected:
    case State::Closing:
        return;
    case State::Connecting:
        // The connection never came about, so closeConnection() emits no disconnected().
        closeConnection();
        return;
    case State::Connected:
        break;
    }
    // Set before flush(), since the sending functions close the connection on an empty queue only
    // in this state.
    m_state = State::Closing;
    // Nothing more is read; a peer that has gone shows when the rest is written.
    if (m_readable)
        m_readable->setEnabled(false);
    flush();
    if (m_state == State::Closing && m_write.isEmpty())
        closeConnection();
}

void LocalStreamSocket::abort()
{
    // With the queue dropped, close() has no output to wait for on a connected socket.
    m_write.clear();
    m_writeStart = 0;
    close();
}

void LocalStreamSocket::close()
{
    if (isOpen())
        QIODevice::close();
    // Queued output is still sent: the state may stay Closing after this returns, until the event
    // loop has written the rest. Unread input is dropped.
    disconnectFromServer();
    m_read.clear();
}

void LocalStreamSocket::fail(Error error, const QString& text)
{
    // Error and text are stored before the signal so that a handler can read them. The connection
    // is left alone; closing it is up to the caller.
    m_error = error;
    setErrorString(text);
    emit errorOccurred(error);
}

void LocalStreamSocket::closeConnection()
{
    // Noted before the state is reset. disconnected() comes at the very end, when nothing of the
    // old connection is left, so a handler may reconnect or delete the socket.
    const bool wasConnected = m_state == State::Connected || m_state == State::Closing;
    if (m_retry)
        m_retry->stop();
    // Deleted later: this may run inside one of their own signals.
    if (m_readable) {
        m_readable->setEnabled(false);
        m_readable->deleteLater();
    }
    if (m_writable) {
        m_writable->setEnabled(false);
        m_writable->deleteLater();
    }
    m_readable = m_writable = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_write.clear();
    m_writeStart = 0;
    m_state = State::Unconnected;
    if (wasConnected)
        emit disconnected();
}

LocalStreamServer::LocalStreamServer(QObject* parent) : QObject(parent) {}

LocalStreamServer::~LocalStreamServer()
{
    close();
}

bool LocalStreamServer::listen(const QString& path)
{
    // The common way out for failures: it stores the error, closes the descriptor if there is one,
    // and returns false for the caller to pass on.
    const auto failed = [this, &path](Error error, int code) {
        m_error = error;
        m_errorString = describe(error, code, path, true);
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return false;
    };
    close();
    m_error = Error::None;
    m_errorString.clear();
    sockaddr_un address;
    Error addressError = Error::None;
    if (!makeAddress(path, address, addressError))
        return failed(addressError, 0);
    m_fd = newSocket();
    if (m_fd < 0)
        return failed(Error::Other, errno);
    // Creates the socket file and fails with EADDRINUSE when the name exists, even if no server is
    // behind it; removeServer() clears such a name beforehand.
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int code = errno;
        return failed(classify(code, path), code);
    }
    // Only this user may connect: the socket file is read and written to connect.
    const QByteArray encoded = QFile::encodeName(path);
    // The order matters: nobody can connect before listen(), so the file never accepts connections
    // with the wider permissions the umask may have left.
    if (::chmod(encoded.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(m_fd, SOMAXCONN) != 0) {
        const int code = errno;
        ::unlink(encoded.constData());
        return failed(Error::Other, code);
    }
    m_path = path;
    m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LocalStreamServer::onIncoming);
    return true;
}

void LocalStreamServer::close()
{
    // Connections nobody fetched are deleted. Fetched ones are still children of this server and
    // go with it unless they were given another parent.
    qDeleteAll(m_pending);
    m_pending.clear();
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(QFile::encodeName(m_path).constData());
    }
    m_fd = -1;
    m_path.clear();
}

LocalStreamSocket* LocalStreamServer::nextPendingConnection()
{
    return m_pending.isEmpty() ? nullptr : m_pending.takeFirst();
}

void LocalStreamServer::onIncoming()
{
    QPointer<LocalStreamServer> alive(this);
    // One wake-up may stand for several connections, so it accepts until the queue is empty. The
    // descriptor is tested each time because a newConnection() handler may call close().
    while (m_fd >= 0) {
        const int connection = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection >= 0) {
            auto* socket = new LocalStreamSocket(this);
            socket->adopt(connection);
            m_pending.append(socket);
            emit newConnection();
            if (!alive)
                return;
            continue;
        }
        // ECONNABORTED means one client left before it was accepted; others may still be waiting.
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK && m_notifier) {
            // Out of descriptors or memory: the connection waits in the queue; try again in a
            // moment rather than wake up for it over and over.
            qWarning("Accepting a connection on %s failed: %s", qPrintable(m_path), std::strerror(errno));
            m_notifier->setEnabled(false);
            // The notifier is also the timer's context, so the call is dropped if close() has
            // deleted it in the meantime.
            QTimer::singleShot(100, m_notifier, [notifier = m_notifier] { notifier->setEnabled(true); });
        }
        return;
    }
}

bool LocalStreamServer::removeServer(const QString& path)
{
    // A name that is already free counts as success.
    return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
}
