/*
 * Runs one connection to a handheld: the device introduces itself, tables then go either way one
 * at a time, and a last message ends the link. Socket notifiers drive it: onReadable() fills
 * m_input, takeInput() splits that into pieces for handleControl() and handleData(), and
 * flushOutput() drains m_output. m_state decides what is accepted at each point, and one timer
 * guards the waits. A received table goes to a temporary file first, and a worker thread checks it
 * and puts it in place.
 */
#include "DeviceLink.h"

#include "DataFolder.h"
#include "DurableFile.h"
#include "FolderPaths.h"
#include "LocalStream.h"
#include "SystemError.h"
#include "TableFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace LinkProtocol;
using LinkStream::FrameInput;
using LinkStream::Io;

namespace {

// Reads per wake-up before the event loop gets its turn again: a table arriving fast must not
// keep the window from repainting.
constexpr int kReadsPerWakeUp = 8;

// write() may take only part of the bytes or be interrupted by a signal, so this goes on with the
// rest until none is left. After a false result the caller reads the system error at once, before
// another call can change it.
bool writeAll(int fd, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(fd, bytes.data(), size_t(bytes.size()));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes = bytes.sliced(written);
    }
    return true;
}

} // namespace

DeviceLink::DeviceLink(LocalStreamSocket* socket, int timeoutMs, QObject* parent) : QObject(parent)
{
    // The link takes the connection over from the accepted socket: whatever that has read already comes
    // first, then everything goes through the socket's own descriptor.
    m_input.append(socket->readAll());
    // A duplicate descriptor outlives the socket object, which is deleted next, and is not passed
    // on to programs this one starts. The error text is fetched before the delete, which could
    // change errno.
    m_socket = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    const QString dupError = m_socket < 0 ? systemError() : QString();
    delete socket;

    // A step per data frame, whatever the socket takes at a time.
    m_output.onDataFrameSent([this] {
        // With 250 of 1000 bytes still queued, this reports 750 of 1000.
        if (transferActive() && m_transfer.toHandheld)
            emit sendProgress(m_transfer.size - m_output.tableLeft(), m_transfer.size);
    });
    m_timer.setSingleShot(true);
    m_timer.setInterval(timeoutMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // One timer serves every wait, and the state tells which one ran out. While closing there
        // is nobody left to tell, so the link just goes.
        if (m_state == State::Closing) {
            closeSocket();
            deleteLater();
            return;
        }
        fail(m_state == State::AwaitingHello ? QStringLiteral("The handheld did not introduce itself in time")
                                             : QStringLiteral("The handheld did not answer in time"));
    });
    if (m_socket < 0) {
        // Queued, because nobody can have connected to the signals while the constructor still
        // runs.
        QMetaObject::invokeMethod(
            this, [this, dupError] { fail(QStringLiteral("The handheld link failed: %1").arg(dupError)); },
            Qt::QueuedConnection);
        return;
    }
    LinkStream::prepareSocket(m_socket);
    m_readable = new QSocketNotifier(qintptr(m_socket), QSocketNotifier::Read, this);
    connect(m_readable, &QSocketNotifier::activated, this, &DeviceLink::onReadable);
    m_writable = new QSocketNotifier(qintptr(m_socket), QSocketNotifier::Write, this);
    // A socket with room to write would wake the notifier without end, so it is on only while
    // output waits; flushOutput() switches it.
    m_writable->setEnabled(false);
    connect(m_writable, &QSocketNotifier::activated, this, &DeviceLink::flushOutput);
    m_timer.start();
    // Bytes taken over from the accepted socket are handled once the owner has connected to the signals.
    if (m_input.hasBuffered())
        QMetaObject::invokeMethod(this, &DeviceLink::takeInput, Qt::QueuedConnection);
}

DeviceLink::~DeviceLink()
{
    // No signal is sent from here. A commit still running has its own data and carries on without
    // the link, so the table may yet be put in place.
    discardIncoming();
    closeOutgoing();
    closeSocket();
}

void DeviceLink::refuse(LocalStreamSocket* socket)
{
    socket->write(frame(FrameType::Refused, encodeRefusal(QStringLiteral("Another HotSync is in progress"))));
    // Connected before the disconnect is asked for, in case the signal comes during that call. The
    // socket then deletes itself, so the caller must not use it afterwards.
    QObject::connect(socket, &LocalStreamSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromServer();
}

void DeviceLink::welcome()
{
    // Ignored until the device's hello has been accepted, and again once the link is ending.
    if (m_state != State::Ready)
        return;
    m_output.queueFrame(FrameType::Welcome);
    flushOutput();
}

// False means that nothing was queued and the link can still be used, with the reason in error.
// True means only that the request is queued: the outcome comes through transferFinished() or,
// when the link fails, broken(), which flushOutput() may emit before this returns.
bool DeviceLink::startTransfer(const Request& request, const QString& path, QString& error)
{
    Q_ASSERT(!transferActive() && request.id != 0);
    Request sent = request;
    if (request.toHandheld) {
        // Opened and measured before anything is queued, so the size announced belongs to the very
        // file sent, even if another file takes over the path meanwhile.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        struct stat info = {};
        QString problem;
        if (fd < 0 || ::fstat(fd, &info) != 0)
            problem = systemError();
        else if (!S_ISREG(info.st_mode))
            problem = QStringLiteral("it is not a file");
        else if (info.st_size > kMaxTableSize)
            problem = QStringLiteral("the file is larger than %1 bytes").arg(kMaxTableSize);
        if (!problem.isEmpty()) {
            if (fd >= 0)
                ::close(fd);
            error = QStringLiteral("Sending %1 to the handheld failed: %2").arg(path, problem);
            return false;
        }
        m_outgoing = fd;
        sent.size = info.st_size;
    }
    m_transfer = sent;
    m_path = path;
    m_resultSeen = false;
    m_incomingLeft = 0;
    m_incomingError.clear();
    m_output.queueFrame(FrameType::Request, encode(sent));
    // The table follows its request directly, without waiting for the device to agree.
    if (request.toHandheld)
        m_output.queueTable(m_outgoing, sent.size);
    activity();
    flushOutput();
    return true;
}

// Ends the link for good: when the last message is out, the connection fails or the timer runs
// out, the object closes the socket and deletes itself. The owner must not rely on its pointer
// after this.
void DeviceLink::finish()
{
    m_timer.stop();
    if (m_state == State::Closed || m_state == State::Closing)
        return;
    // Changed before anything is sent, so that a failure from here on ends the link quietly
    // instead of emitting broken().
    m_state = State::Closing;
    discardIncoming();
    m_output.queueFrame(FrameType::Done);
    // A device that never takes the last message is let go all the same.
    m_timer.start();
    flushOutput();
}

void DeviceLink::flushOutput()
{
    if (m_socket < 0)
        return;
    const qint64 tableBefore = m_output.tableLeft();
    const Io io = m_output.writeTo(m_socket);
    // Table bytes that went out restart the timer, so a slow transfer that still moves does not
    // time out.
    if (m_output.tableLeft() != tableBefore)
        activity();
    // The whole table is out. handleResult() also takes the closed descriptor as the sign that a
    // result may now come.
    if (m_outgoing >= 0 && m_output.tableLeft() == 0)
        closeOutgoing();
    switch (io) {
    case Io::Done:
        m_writable->setEnabled(false);
        // The last message has been sent, so nothing keeps the link any longer.
        if (m_state == State::Closing) {
            closeSocket();
            deleteLater();
        }
        return;
    case Io::WouldBlock:
        m_writable->setEnabled(true);
        return;
    case Io::Closed:
    case Io::Failed:
        break;
    }
    if (m_state == State::Closing) {
        closeSocket();
        deleteLater();
        return;
    }
    fail(transferActive() && m_transfer.toHandheld
             ? QStringLiteral("Sending %1 to the handheld failed: %2").arg(m_path, m_output.errorString())
             : QStringLiteral("The handheld link failed: %1").arg(m_output.errorString()));
}

void DeviceLink::onReadable()
{
    if (m_socket < 0)
        return;
    if (m_state == State::Closing) {
        // Nothing the device says after the end matters; only that it has gone.
        char ignored[4096];
        // Read although it is thrown away, because unread bytes would keep waking the notifier. A
        // result of 0 means that the device has closed its end.
        const ssize_t got = ::read(m_socket, ignored, sizeof ignored);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            closeSocket();
            deleteLater();
        }
        return;
    }
    // Handling input can close the socket, hence the test in each round. Bytes left after the last
    // round wake the notifier again.
    for (int reads = 0; reads < kReadsPerWakeUp && m_socket >= 0; ++reads) {
        switch (m_input.readFrom(m_socket)) {
        case Io::WouldBlock:
            return;
        case Io::Failed:
            fail(QStringLiteral("The handheld link failed: %1").arg(m_input.errorString()));
            return;
        case Io::Closed:
            fail(QStringLiteral("The handheld link was broken"));
            return;
        case Io::Done:
            break;
        }
        activity();
        if (!takeInput())
            return;
    }
}

// Handles what is buffered until more bytes are needed, then returns true; false means that the
// link takes no more input. The state is tested before each piece, because handling one can fail
// the link or let a signal's receiver call finish().
bool DeviceLink::takeInput()
{
    while (m_state == State::AwaitingHello || m_state == State::Ready) {
        FrameType type = FrameType::Data;
        QByteArrayView bytes;
        switch (m_input.next(type, bytes)) {
        case FrameInput::NeedMore:
            return true;
        case FrameInput::Malformed:
            fail(m_input.errorString());
            return false;
        case FrameInput::ControlFrame:
            handleControl(type, bytes);
            break;
        case FrameInput::DataPiece:
            handleData(bytes);
            break;
        }
    }
    return false;
}

void DeviceLink::handleControl(FrameType type, QByteArrayView body)
{
    if (m_state == State::AwaitingHello) {
        Hello hello;
        if (type != FrameType::Hello || !decode(body, hello)) {
            fail(QStringLiteral("The handheld link failed: the device did not introduce itself"));
            return;
        }
        // Set before the signal, so that its receiver can call welcome() straight away. The timer
        // then rests until a transfer starts.
        m_state = State::Ready;
        m_timer.stop();
        emit helloReceived(hello.creatorCode, hello.deviceName);
        return;
    }
    if (type == FrameType::Result)
        handleResult(body);
    else
        fail(QStringLiteral("The handheld link failed: unexpected message type %1").arg(int(type)));
}

// For a table sent to the handheld the result ends the transfer. For one fetched from it, a good
// result only announces the size; the data follows, and finishIncoming() takes over after the last
// byte.
void DeviceLink::handleResult(QByteArrayView body)
{
    Result result;
    // A result must answer the running transfer, carry its id and come only once; anything else
    // breaks the link.
    if (!transferActive() || m_resultSeen || !decode(body, result) || result.id != m_transfer.id) {
        fail(QStringLiteral("The handheld link failed: an unexpected or malformed transfer result"));
        return;
    }
    const QString deviceError = result.message.isEmpty()
                                    ? QStringLiteral("the handheld refused the transfer")
                                    : QStringLiteral("the handheld reports: %1").arg(result.message);
    if (m_transfer.toHandheld) {
        // The device answers only after it has read the whole table.
        if (m_outgoing >= 0 || result.size != 0) {
            fail(QStringLiteral("The handheld link failed: a result before the whole table was sent"));
            return;
        }
        completeTransfer(result.ok,
                         result.ok ? QString()
                                   : QStringLiteral("Sending %1 to the handheld failed: %2").arg(m_path, deviceError));
        return;
    }
    m_resultSeen = true;
    if (!result.ok) {
        completeTransfer(false, QStringLiteral("Receiving %1 from the handheld failed: %2").arg(m_path, deviceError));
        return;
    }
    // Made in the target's own folder, so that putting it in place need not cross file systems.
    // mkostemp() replaces the six X with an unused name and creates the file for this user only.
    QByteArray name = QFile::encodeName(
        FolderPaths::join(QFileInfo(m_path).absolutePath(), DataFolder::receivingPrefix() + QStringLiteral("XXXXXX")));
    m_incoming = ::mkostemp(name.data(), O_CLOEXEC);
    // Not reported yet: the announced table still arrives and has to be read past, and
    // finishIncoming() then reports the error.
    if (m_incoming < 0)
        m_incomingError = systemError();
    else
        m_incomingPath = QFile::decodeName(name);
    m_incomingLeft = result.size;
    // An empty table brings no data, so handleData() would never get to end it.
    if (m_incomingLeft == 0)
        finishIncoming();
}

void DeviceLink::handleData(QByteArrayView piece)
{
    if (m_state == State::AwaitingHello) {
        fail(QStringLiteral("The handheld link failed: the device did not introduce itself"));
        return;
    }
    // Data is taken only after a good result and only up to the size it announced: with 100 bytes
    // left, a piece of 101 breaks the link.
    if (!transferActive() || m_transfer.toHandheld || !m_resultSeen || piece.size() > m_incomingLeft) {
        fail(QStringLiteral("The handheld link failed: unexpected table data"));
        return;
    }
    m_incomingLeft -= piece.size();
    // After a write error the rest is still read, so that the link stays in step.
    if (m_incomingError.isEmpty() && !writeAll(m_incoming, piece))
        m_incomingError = systemError();
    if (m_incomingLeft == 0)
        finishIncoming();
}

void DeviceLink::finishIncoming()
{
    if (!m_incomingError.isEmpty()) {
        const QString error = QStringLiteral("Writing %1 from the handheld failed: %2").arg(m_path, m_incomingError);
        discardIncoming();
        completeTransfer(false, error);
        return;
    }
    // Checking and syncing a table of millions of rows takes a while: it runs on a thread of its
    // own so that the window answers meanwhile, and the transfer ends when it is over. The file
    // is the commit's from here on; the device waits for the next request until then.
    m_timer.stop();
    // Descriptor and path move to the commit, which closes and removes them. Clearing the members
    // keeps discardIncoming() from taking the file away under the working thread.
    auto commit = std::make_shared<IncomingCommit>(IncomingCommit{m_incoming, m_incomingPath, m_path, {}});
    m_incoming = -1;
    m_incomingPath.clear();
    const quint32 id = m_transfer.id;
    QThread* thread = QThread::create([commit] { commitIncoming(*commit); });
    // With the link as context, this runs on the link's thread and is dropped if the link is
    // deleted first. The shared pointer keeps the commit's data alive for both sides.
    connect(thread, &QThread::finished, this, [this, commit, id] {
        // A link broken meanwhile has reported its failure already.
        if (transferActive() && m_transfer.id == id)
            completeTransfer(commit->error.isEmpty(), commit->error);
    });
    // The thread deletes itself when done, so the link's destructor need not wait for it.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

// Runs on the worker thread and must use nothing but the commit, as the link may change or go
// meanwhile. An empty error means success. The older table's files are not touched until the new
// one has passed the check.
void DeviceLink::commitIncoming(IncomingCommit& commit)
{
    QString why;
    if (!TableFile::isTableFile(commit.incomingPath, why)) {
        commit.error = QStringLiteral("Receiving %1 from the handheld failed: what arrived is no table file (%2)")
                           .arg(commit.path, why);
    } else {
        // The table keeps who may read it; a new one stays private to this user.
        struct stat older = {};
        // The mask keeps the permission bits and drops the file type: 0100644 becomes 0644.
        if (::stat(QFile::encodeName(commit.path).constData(), &older) == 0)
            ::fchmod(commit.incoming, older.st_mode & 07777);
        // A journal or write-ahead log left beside the old table would be played into the new
        // one; the check of the new one may have left an index of its own.
        if (!TableFile::removeLeftovers(commit.incomingPath, why) || !TableFile::removeLeftovers(commit.path, why) ||
            !DurableFile::putInPlace(commit.incomingPath, commit.path, DurableFile::Existing::Replace, &why))
            commit.error = QStringLiteral("Writing %1 from the handheld failed: %2").arg(commit.path, why);
        else
            commit.incomingPath.clear();
    }
    // After success the path is empty, so only the descriptor is closed; after a failure the
    // temporary file goes too.
    removeIncoming(commit.incoming, commit.incomingPath);
}

void DeviceLink::discardIncoming()
{
    // Resetting both members below makes a second call do nothing, which matters as several ways
    // of ending the link come through here.
    removeIncoming(m_incoming, m_incomingPath);
    m_incoming = -1;
    m_incomingPath.clear();
}

// Used by the link and by the worker thread, so it works on its arguments alone. Either may be
// missing: no descriptor when the file could not be made, no path when it has been put in place.
void DeviceLink::removeIncoming(int incoming, const QString& incomingPath)
{
    if (incoming >= 0)
        ::close(incoming);
    if (!incomingPath.isEmpty()) {
        ::unlink(QFile::encodeName(incomingPath).constData());
        QString ignored; // what looking at the file may have made beside it
        TableFile::removeLeftovers(incomingPath, ignored);
    }
}

void DeviceLink::closeOutgoing()
{
    if (m_outgoing >= 0)
        ::close(m_outgoing);
    m_outgoing = -1;
}

void DeviceLink::completeTransfer(bool ok, const QString& error)
{
    // Cleared before the signal, so that its receiver can start the next transfer from its
    // handler; startTransfer() demands that none is active.
    m_transfer = Request();
    m_timer.stop();
    emit transferFinished(ok, error);
}

void DeviceLink::activity()
{
    // Between transfers a silent device is normal, so no time limit runs then.
    if (m_state == State::AwaitingHello || transferActive())
        m_timer.start();
}

void DeviceLink::closeSocket()
{
    // The notifiers go before the descriptor is closed: the system may soon give the same number
    // to another file, which they must not watch.
    delete m_readable;
    m_readable = nullptr;
    delete m_writable;
    m_writable = nullptr;
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}

// Reports a broken link at most once, as a closed one returns early, and emits only after
// everything has been released. Unlike after finish(), the object does not delete itself; that is
// left to the owner.
void DeviceLink::fail(const QString& error)
{
    if (m_state == State::Closing) {
        closeSocket();
        deleteLater();
        return;
    }
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    m_timer.stop();
    // An unfinished table is dropped here; the older file stays as it was.
    discardIncoming();
    // The queue may still refer to the table's descriptor, so it is emptied before that is closed.
    m_output.clear();
    closeOutgoing();
    // A commit that ends later finds its transfer gone and reports nothing more.
    m_transfer = Request();
    closeSocket();
    emit broken(error);
}
