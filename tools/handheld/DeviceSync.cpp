/*
 * Plays the handheld's side of a HotSync with a program that listens on a local socket. run()
 * locks the table folder, connects, trades a Hello for a Welcome and then serves table requests
 * one at a time until Done arrives. Incoming bytes pass through m_input and outgoing ones through
 * m_output, both on the descriptor m_fd. A transfer that fails on this side is answered with its
 * problem and the session goes on; a broken link ends it through linkFailed(). Transfers count
 * from 1, and failAt and dropAt pick the one to fail or cut off.
 */
#include "DeviceSync.h"

#include "DeviceTables.h"
#include "DurableFile.h"
#include "FolderPaths.h"
#include "SingleInstance.h"
#include "TableFile.h"
#include "TableFiles.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTextStream>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace LinkProtocol;

namespace {
// While a table moves, the program answers at once; longer silence means the link is gone.
constexpr int kTransferTimeoutMs = 30000;
} // namespace

DeviceSync::DeviceSync(SyncOptions options, QTextStream& out, QTextStream& err)
    : m_options(std::move(options)), m_out(out), m_err(err)
{
}

DeviceSync::~DeviceSync()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool DeviceSync::takeOverSocket()
{
    // Closing the QLocalSocket closes its own descriptor, so the connection is kept by a duplicate
    // that child programs do not inherit. On failure run() reads errno for its message, so nothing
    // may come between this call and the return.
    m_fd = ::fcntl(int(m_socket.socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    LinkStream::prepareSocket(m_fd);
    m_socket.close(); // the connection lives on in m_fd
    return true;
}

DeviceSync::Outcome DeviceSync::run()
{
    // Held until the HotSync ends, so that no order is entered into a table while it moves.
    QString lockError;
    const auto lock = DeviceTables::lockFolder(m_options.folder, lockError);
    if (!lock) {
        m_err << lockError << '\n';
        m_err.flush();
        return LinkFailed; // exit code 1, as for any HotSync that did not take place
    }
    // A socket in a folder that is not this user's alone may be anybody's: the tables stay home.
    QString folderError;
    if (!SingleInstance::prepareRuntimeFolder(&folderError)) {
        m_err << folderError << '\n';
        m_err.flush();
        return LinkFailed;
    }
    // One deadline covers both connecting and the wait for the program's first answer: with 10
    // seconds allowed and a connection after 4, the answer has 6 left. The cast keeps the
    // multiplication from overflowing an int.
    const QDeadlineTimer deadline(qint64(m_options.waitSeconds) * 1000);
    const QString path = socketPath();
    // The program may still be starting: keep knocking until the wait is over.
    for (;;) {
        m_socket.connectToServer(path);
        if (m_socket.waitForConnected(int(qMax<qint64>(deadline.remainingTime(), 0))))
            break;
        // Puts the socket back into the unconnected state that the next attempt starts from.
        m_socket.abort();
        if (deadline.hasExpired())
            return noProgram();
        // An attempt fails at once when nothing listens, so without the pause the loop would spin.
        // With 40 ms left it sleeps 40, not 100.
        QThread::msleep(qMin<qint64>(100, qMax<qint64>(deadline.remainingTime(), 1)));
    }
    if (!takeOverSocket())
        return linkFailed(QStringLiteral("The handheld link failed: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    // A program that refuses the HotSync may close the link before the greeting is through; its
    // answer, read below, still says why.
    const bool greeted =
        send(FrameType::Hello, encode(Hello{m_options.creatorCode, DeviceTables(m_options.folder).deviceName()}));

    Frame frame;
    switch (readFrame(frame, int(qMax<qint64>(deadline.remainingTime(), 1)))) {
    case Read::TimedOut:
        return noProgram();
    case Read::Failed:
        return linkFailed(m_readError);
    case Read::Frame:
        break;
    }
    if (frame.type == FrameType::Refused) {
        QString reason;
        decodeRefusal(frame.body, reason);
        return linkFailed(QStringLiteral("Nothing was exchanged: the program refused the HotSync: %1").arg(reason));
    }
    if (!greeted)
        return linkFailed(QStringLiteral("Greeting the program failed: %1").arg(m_output.errorString()));
    if (frame.type != FrameType::Welcome)
        return linkFailed(QStringLiteral("The program did not accept the HotSync"));

    int requests = 0;
    for (;;) {
        // The program may take its time between requests (it may be printing or sending mail).
        const Read read = readFrame(frame, -1);
        if (read != Read::Frame)
            return linkFailed(m_readError);
        // Done is the one way to Completed, even when no request came before it. m_fd stays open
        // here until the destructor closes it.
        if (frame.type == FrameType::Done) {
            m_socket.disconnectFromServer();
            if (requests == 0)
                nothingRequested();
            return Completed;
        }
        Request request;
        if (frame.type != FrameType::Request || !decode(frame.body, request))
            return linkFailed(QStringLiteral("The handheld link failed: a malformed request"));
        ++requests;
        const bool served =
            request.toHandheld ? serveToHandheld(request, requests) : serveFromHandheld(request, requests);
        // False means that the link is over, with the reason already written. A transfer that
        // failed but was answered returns true, and the loop goes on.
        if (!served)
            return LinkFailed;
    }
}

// Also the outcome when the connection was made but no first frame came in time.
DeviceSync::Outcome DeviceSync::noProgram()
{
    m_err << QStringLiteral("Nothing was exchanged: no program answered on the handheld link within %1 seconds\n")
                 .arg(m_options.waitSeconds);
    m_err.flush();
    return NoProgram;
}

// Only a hint about the likely cause; run() still returns Completed.
void DeviceSync::nothingRequested()
{
    // Both programs serve the one handheld application the device speaks for by default.
    const QString served = SyncOptions().creatorCode;
    if (m_options.creatorCode != served)
        m_err << QStringLiteral("Nothing was exchanged: the program ended the HotSync without a request; it serves "
                                "creator code %1, not %2\n")
                     .arg(served, m_options.creatorCode);
    else
        m_err << QStringLiteral("Nothing was exchanged: the program ended the HotSync without a request (it refused "
                                "it or stopped at its first step; its sync log says why)\n");
    m_err.flush();
}

// Waits until m_fd is ready for events; a negative timeout waits without limit. After an
// interrupting signal it polls again for the time left, not for the full timeout: interrupted
// after 10 of 30 seconds, it waits 20 more. False means that the time ran out or poll() itself
// failed.
bool DeviceSync::waitFor(short events, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs));
    for (;;) {
        pollfd watched = {m_fd, events, 0};
        const int ready = ::poll(&watched, 1, deadline.isForever() ? -1 : int(deadline.remainingTime()));
        if (ready > 0)
            return true; // also on an error or hang-up, which the next read or write reports
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Reads first and polls only when nothing is there, so bytes that have already arrived are taken
// even with a timeout of 0. Read::Frame here means only that a read succeeded, not that a frame is
// complete; callers ask m_input.next() again to find out. The other results leave their reason in
// m_readError.
DeviceSync::Read DeviceSync::readMore(int timeoutMs)
{
    for (;;) {
        switch (m_input.readFrom(m_fd)) {
        case LinkStream::Io::Done:
            return Read::Frame;
        case LinkStream::Io::Closed:
            m_readError = QStringLiteral("The handheld link was broken");
            return Read::Failed;
        case LinkStream::Io::Failed:
            m_readError = QStringLiteral("The handheld link failed: %1").arg(m_input.errorString());
            return Read::Failed;
        case LinkStream::Io::WouldBlock:
            if (!waitFor(POLLIN, timeoutMs)) {
                m_readError = QStringLiteral("The program did not answer in time");
                return Read::TimedOut;
            }
        }
    }
}

// Returns the next control frame, taking it from what m_input already holds before reading more.
// One deadline spans all the reads a frame needs, so each wait gets only what the earlier ones
// left over. Table data is an error here, because serveToHandheld() takes the pieces of a running
// transfer itself.
DeviceSync::Read DeviceSync::readFrame(Frame& frame, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs));
    for (;;) {
        QByteArrayView bytes;
        switch (m_input.next(frame.type, bytes)) {
        case LinkStream::FrameInput::ControlFrame:
            // The view owns no bytes, so the body is copied to stay valid whatever m_input does
            // with its buffer next.
            frame.body = bytes.toByteArray();
            return Read::Frame;
        case LinkStream::FrameInput::DataPiece:
            m_readError = QStringLiteral("The handheld link failed: unexpected data");
            return Read::Failed;
        case LinkStream::FrameInput::Malformed:
            m_readError = m_input.errorString();
            return Read::Failed;
        case LinkStream::FrameInput::NeedMore:
            break;
        }
        const Read read = readMore(deadline.isForever() ? -1 : int(qMax<qint64>(deadline.remainingTime(), 0)));
        if (read != Read::Frame)
            return read;
    }
}

bool DeviceSync::send(FrameType type, const QByteArray& body)
{
    m_output.queueFrame(type, body);
    return flush();
}

// Writes until the queue is empty. The time limit applies to each wait, not to the whole, so a
// large table may take longer than 30 seconds as long as the link keeps accepting bytes.
bool DeviceSync::flush()
{
    for (;;) {
        switch (m_output.writeTo(m_fd)) {
        case LinkStream::Io::Done:
            return true;
        case LinkStream::Io::WouldBlock:
            if (!waitFor(POLLOUT, kTransferTimeoutMs))
                return false;
            break;
        case LinkStream::Io::Closed:
        case LinkStream::Io::Failed:
            return false;
        }
    }
}

// An empty string means that the request is accepted; other text becomes the problem reported back
// to the program. The codes must match exactly, including case.
QString DeviceSync::refusal(const Request& request) const
{
    if (request.creatorCode != m_options.creatorCode)
        return QStringLiteral("no application %1 on the handheld").arg(request.creatorCode);
    return {};
}

// Receives request.size bytes and puts them in place of the old table. A problem on this side does
// not end the loop: the remaining bytes are read and discarded, because the next frame can be
// found only behind them. The problem then goes back in the Result. False is returned only when
// the link is over.
bool DeviceSync::serveToHandheld(const Request& request, int number)
{
    const QString target =
        FolderPaths::resolve(FolderPaths::join(m_options.folder, TableFiles::onHandheld(request.table)));
    QString problem = refusal(request);
    if (problem.isEmpty() && number == m_options.failAt)
        problem = QStringLiteral("transfer %1 fails as asked").arg(number);
    // Written beside the old table and renamed over it only when complete.
    DurableFileWriter file(target, DurableFile::Existing::Replace, DurableFile::Access::Private);
    if (problem.isEmpty() && !file.open())
        problem = QStringLiteral("writing %1 failed: %2").arg(target, file.errorString());

    const bool drop = number == m_options.dropAt;
    qint64 received = 0;
    while (received < request.size) {
        // The cut falls between pieces: for 1000 bytes in pieces of 300, it comes after 600. The
        // return further down then skips commit(), so the new table is not put in place.
        if (drop && received >= request.size / 2)
            break;
        FrameType type = FrameType::Data;
        QByteArrayView piece;
        const LinkStream::FrameInput::Status status = m_input.next(type, piece);
        if (status == LinkStream::FrameInput::NeedMore) {
            // Any other outcome has set m_readError and falls through to the failure report below.
            if (readMore(kTransferTimeoutMs) == Read::Frame)
                continue;
        } else if (status == LinkStream::FrameInput::DataPiece && piece.size() <= request.size - received) {
            // A piece longer than what is still due does not get here but ends the link, so
            // received cannot pass request.size.
            received += piece.size();
            if (problem.isEmpty() && !file.write(piece))
                problem = file.errorString();
            continue;
        } else {
            m_readError = status == LinkStream::FrameInput::Malformed
                              ? m_input.errorString()
                              : QStringLiteral("The handheld link failed: unexpected data");
        }
        report(request, received, QStringLiteral("failed"));
        linkFailed(m_readError);
        return false;
    }
    if (drop) {
        report(request, received, QStringLiteral("dropped"));
        linkFailed(QStringLiteral("The link was dropped at transfer %1 as asked").arg(number));
        return false;
    }
    // A journal left beside the old table would be played into the new one.
    QString leftover;
    if (problem.isEmpty() && !TableFile::removeLeftovers(target, leftover))
        problem = QStringLiteral("writing %1 failed: %2").arg(target, leftover);
    // Comes last, so the old table is replaced only when all bytes were written and its leftovers
    // are gone.
    if (problem.isEmpty() && !file.commit())
        problem = file.errorString();
    Result result{request.id, problem.isEmpty(), 0, problem};
    report(request, received, problem.isEmpty() ? QStringLiteral("ok") : QStringLiteral("failed"));
    if (!problem.isEmpty())
        m_err << problem << '\n';
    if (!send(FrameType::Result, encode(result))) {
        linkFailed(QStringLiteral("Answering the program failed: %1").arg(m_output.errorString()));
        return false;
    }
    return true;
}

// Announces the table's size in a Result and sends its bytes right behind it. The checks run in
// order and the first problem is the one reported. Such a problem is answered with a failed Result
// and true is returned, so the session continues, unless this transfer is also the one to be
// dropped.
bool DeviceSync::serveFromHandheld(const Request& request, int number)
{
    const QString source =
        FolderPaths::resolve(FolderPaths::join(m_options.folder, TableFiles::onHandheld(request.table)));
    QString problem = refusal(request);
    if (problem.isEmpty() && number == m_options.failAt)
        problem = QStringLiteral("transfer %1 fails as asked").arg(number);
    if (problem.isEmpty() && !QFile::exists(source))
        problem = QStringLiteral("no table %1 on the handheld").arg(request.table);
    int fd = -1;
    struct stat info = {};
    if (problem.isEmpty()) {
        fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
        // The size is taken from the open descriptor, not from the path, so size and content
        // belong to the same file even if the path is replaced meanwhile.
        if (fd < 0 || ::fstat(fd, &info) != 0)
            problem = QStringLiteral("reading %1 failed: %2").arg(source, QString::fromLocal8Bit(strerror(errno)));
    }
    if (problem.isEmpty() && info.st_size > kMaxTableSize)
        problem = QStringLiteral("table %1 is larger than %2 bytes").arg(request.table).arg(kMaxTableSize);
    // The lambda copies fd, so the guard has to be set up after the file is opened.
    const auto closeFile = qScopeGuard([fd] {
        if (fd >= 0)
            ::close(fd);
    });

    const bool drop = number == m_options.dropAt;
    if (!problem.isEmpty() && !drop) {
        report(request, 0, QStringLiteral("failed"));
        m_err << problem << '\n';
        if (!send(FrameType::Result, encode(Result{request.id, false, 0, problem}))) {
            linkFailed(QStringLiteral("Answering the program failed: %1").arg(m_output.errorString()));
            return false;
        }
        return true;
    }
    const qint64 size = problem.isEmpty() ? qint64(info.st_size) : 0;
    // A pulled cable leaves the program with half a table.
    const qint64 sent = drop ? size / 2 : size;
    // A dropped table of 1001 bytes is announced in full, but only 500 bytes follow. An empty
    // table still gets its Result with size 0, unless it is dropped: then, as after a problem,
    // nothing is queued at all.
    if (!drop || size > 0) {
        m_output.queueFrame(FrameType::Result, encode(Result{request.id, true, size, {}}));
        m_output.queueTable(fd, sent);
    }
    // The queued table is read through fd while this runs; closeFile closes it only on return.
    const bool ok = flush();
    if (drop) {
        report(request, sent, QStringLiteral("dropped"));
        linkFailed(QStringLiteral("The link was dropped at transfer %1 as asked").arg(number));
        return false;
    }
    if (!ok) {
        // Counts what has left the queue: 1000 bytes with 400 still waiting are reported as 600.
        report(request, size - m_output.tableLeft(), QStringLiteral("failed"));
        linkFailed(QStringLiteral("Sending %1 failed: %2").arg(request.table, m_output.errorString()));
        return false;
    }
    report(request, sent, QStringLiteral("ok"));
    return true;
}

// Writes one line for each transfer, such as "to-handheld ORDER 1024 bytes ok (version 1.0)", and
// flushes it at once so that a reader sees it before the next transfer.
void DeviceSync::report(const Request& request, qint64 bytes, const QString& result)
{
    m_out << (request.toHandheld ? QStringLiteral("to-handheld") : QStringLiteral("from-handheld")) << ' '
          << request.table << ' ' << bytes << " bytes " << result << " (version " << int(request.majorVersion) << '.'
          << int(request.minorVersion) << ")\n";
    m_out.flush();
}

// Writes the error and gives up the connection on both the socket and the descriptor. run() passes
// the returned outcome on, while the serving methods ignore it and return false.
DeviceSync::Outcome DeviceSync::linkFailed(const QString& error)
{
    m_err << error << '\n';
    m_err.flush();
    m_socket.abort();
    if (m_fd >= 0)
        ::close(m_fd);
    // Tells the destructor that nothing is left to close; closing the old number again could hit a
    // descriptor opened since.
    m_fd = -1;
    return LinkFailed;
}
