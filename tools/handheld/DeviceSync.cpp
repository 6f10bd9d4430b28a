#include "DeviceSync.h"

#include "DeviceTables.h"
#include "FolderPaths.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <QThread>

using namespace LinkProtocol;

namespace {
// While a table moves, the program answers at once; longer silence means the link is gone.
constexpr int kTransferTimeoutMs = 30000;
} // namespace

DeviceSync::DeviceSync(SyncOptions options, QTextStream& out, QTextStream& err)
    : m_options(std::move(options)), m_out(out), m_err(err)
{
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
    const QDeadlineTimer deadline(qint64(m_options.waitSeconds) * 1000);
    const QString path = socketPath();
    // The program may still be starting: keep knocking until the wait is over.
    for (;;) {
        m_socket.connectToServer(path);
        if (m_socket.waitForConnected(int(qMax<qint64>(deadline.remainingTime(), 0))))
            break;
        m_socket.abort();
        if (deadline.hasExpired())
            return noProgram();
        QThread::msleep(qMin<qint64>(100, qMax<qint64>(deadline.remainingTime(), 1)));
    }
    if (!send(FrameType::Hello, encode(Hello{m_options.creatorCode})))
        return linkFailed(QStringLiteral("Greeting the program failed: %1").arg(m_socket.errorString()));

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
    if (frame.type != FrameType::Welcome)
        return linkFailed(QStringLiteral("The program did not accept the HotSync"));

    int requests = 0;
    for (;;) {
        // The program may take its time between requests (it may be printing or sending mail).
        const Read read = readFrame(frame, -1);
        if (read != Read::Frame)
            return linkFailed(m_readError);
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
        if (!served)
            return LinkFailed;
    }
}

DeviceSync::Outcome DeviceSync::noProgram()
{
    m_err << QStringLiteral("Nothing was exchanged: no program answered on the handheld link within %1 seconds\n")
                 .arg(m_options.waitSeconds);
    m_err.flush();
    return NoProgram;
}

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

DeviceSync::Read DeviceSync::readFrame(Frame& frame, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs));
    for (;;) {
        const FrameReader::Status status = m_reader.next(m_socket, frame);
        if (status == FrameReader::GotFrame)
            return Read::Frame;
        if (status == FrameReader::Malformed) {
            m_readError = m_reader.errorString();
            return Read::Failed;
        }
        if (m_socket.state() != QLocalSocket::ConnectedState) {
            m_readError = QStringLiteral("The handheld link was broken");
            return Read::Failed;
        }
        if (!m_socket.waitForReadyRead(deadline.isForever() ? -1 : int(deadline.remainingTime()))) {
            if (m_socket.state() != QLocalSocket::ConnectedState && m_socket.bytesAvailable() > 0)
                continue;
            if (m_socket.state() != QLocalSocket::ConnectedState) {
                m_readError = QStringLiteral("The handheld link was broken");
                return Read::Failed;
            }
            if (deadline.hasExpired()) {
                m_readError = QStringLiteral("The program did not answer in time");
                return Read::TimedOut;
            }
        }
    }
}

bool DeviceSync::send(FrameType type, const QByteArray& body)
{
    return send(type, body.constData(), body.size());
}

bool DeviceSync::send(FrameType type, const char* body, qint64 size)
{
    if (!writeFrame(m_socket, type, body, size))
        return false;
    while (m_socket.bytesToWrite() > kMaxPendingWrite) {
        if (!m_socket.waitForBytesWritten(kTransferTimeoutMs))
            return false;
    }
    return true;
}

bool DeviceSync::flush()
{
    while (m_socket.bytesToWrite() > 0) {
        if (!m_socket.waitForBytesWritten(kTransferTimeoutMs))
            return false;
    }
    return true;
}

QString DeviceSync::refusal(const Request& request) const
{
    if (request.creatorCode != m_options.creatorCode)
        return QStringLiteral("no application %1 on the handheld").arg(request.creatorCode);
    return {};
}

bool DeviceSync::serveToHandheld(const Request& request, int number)
{
    const QString target =
        FolderPaths::resolve(FolderPaths::join(m_options.folder, request.table + QStringLiteral(".mdb")));
    QString problem = refusal(request);
    if (problem.isEmpty() && number == m_options.failAt)
        problem = QStringLiteral("transfer %1 fails as asked").arg(number);
    // Written beside the old table and renamed over it only when complete.
    QSaveFile file(target);
    if (problem.isEmpty() && !file.open(QIODevice::WriteOnly))
        problem = QStringLiteral("writing %1 failed: %2").arg(target, file.errorString());

    const bool drop = number == m_options.dropAt;
    qint64 received = 0;
    Frame frame;
    while (received < request.size) {
        if (drop && received >= request.size / 2)
            break;
        if (readFrame(frame, kTransferTimeoutMs) != Read::Frame || frame.type != FrameType::Data ||
            frame.body.size() > request.size - received) {
            report(request, received, QStringLiteral("failed"));
            linkFailed(m_readError.isEmpty() ? QStringLiteral("The handheld link failed: unexpected data")
                                             : m_readError);
            return false;
        }
        received += frame.body.size();
        if (problem.isEmpty() && file.write(frame.body) != frame.body.size())
            problem = QStringLiteral("writing %1 failed: %2").arg(target, file.errorString());
    }
    if (drop) {
        report(request, received, QStringLiteral("dropped"));
        m_socket.abort();
        linkFailed(QStringLiteral("The link was dropped at transfer %1 as asked").arg(number));
        return false;
    }
    if (problem.isEmpty() && !file.commit())
        problem = QStringLiteral("writing %1 failed: %2").arg(target, file.errorString());
    Result result{request.id, problem.isEmpty(), 0, problem};
    report(request, received, problem.isEmpty() ? QStringLiteral("ok") : QStringLiteral("failed"));
    if (!problem.isEmpty())
        m_err << problem << '\n';
    if (!send(FrameType::Result, encode(result)) || !flush()) {
        linkFailed(QStringLiteral("Answering the program failed: %1").arg(m_socket.errorString()));
        return false;
    }
    return true;
}

bool DeviceSync::serveFromHandheld(const Request& request, int number)
{
    const QString source =
        FolderPaths::resolve(FolderPaths::join(m_options.folder, request.table + QStringLiteral(".mdb")));
    QString problem = refusal(request);
    QFile file(source);
    if (problem.isEmpty() && number == m_options.failAt)
        problem = QStringLiteral("transfer %1 fails as asked").arg(number);
    if (problem.isEmpty() && !QFile::exists(source))
        problem = QStringLiteral("no table %1 on the handheld").arg(request.table);
    if (problem.isEmpty() && !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        problem = QStringLiteral("reading %1 failed: %2").arg(source, file.errorString());
    if (problem.isEmpty() && file.size() > kMaxTableSize)
        problem = QStringLiteral("table %1 is larger than %2 bytes").arg(request.table).arg(kMaxTableSize);

    const bool drop = number == m_options.dropAt;
    if (!problem.isEmpty() && !drop) {
        report(request, 0, QStringLiteral("failed"));
        m_err << problem << '\n';
        if (!send(FrameType::Result, encode(Result{request.id, false, 0, problem})) || !flush()) {
            linkFailed(QStringLiteral("Answering the program failed: %1").arg(m_socket.errorString()));
            return false;
        }
        return true;
    }
    const qint64 size = problem.isEmpty() ? file.size() : 0;
    bool ok = !drop || size > 0;
    if (ok)
        ok = send(FrameType::Result, encode(Result{request.id, true, size, {}}));
    qint64 sent = 0;
    QByteArray chunk(qMin(kDataChunk, size), Qt::Uninitialized);
    while (ok && sent < size) {
        // A pulled cable leaves the program with half a table.
        const qint64 limit = drop ? size / 2 : size;
        if (sent >= limit)
            break;
        const qint64 read = file.read(chunk.data(), qMin(kDataChunk, limit - sent));
        if (read <= 0) {
            // A table that shrank under us cannot be finished: the program drops what it got.
            ok = false;
            break;
        }
        ok = send(FrameType::Data, chunk.constData(), read);
        sent += read;
    }
    if (drop) {
        flush();
        report(request, sent, QStringLiteral("dropped"));
        m_socket.abort();
        linkFailed(QStringLiteral("The link was dropped at transfer %1 as asked").arg(number));
        return false;
    }
    if (!ok || !flush()) {
        report(request, sent, QStringLiteral("failed"));
        linkFailed(QStringLiteral("Sending %1 failed: %2").arg(request.table, m_socket.errorString()));
        return false;
    }
    report(request, sent, QStringLiteral("ok"));
    return true;
}

void DeviceSync::report(const Request& request, qint64 bytes, const QString& result)
{
    m_out << (request.toHandheld ? QStringLiteral("to-handheld") : QStringLiteral("from-handheld")) << ' '
          << request.table << ' ' << bytes << " bytes " << result << " (version " << int(request.majorVersion) << '.'
          << int(request.minorVersion) << ")\n";
    m_out.flush();
}

DeviceSync::Outcome DeviceSync::linkFailed(const QString& error)
{
    m_err << error << '\n';
    m_err.flush();
    m_socket.abort();
    return LinkFailed;
}
