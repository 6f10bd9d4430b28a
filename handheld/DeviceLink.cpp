#include "DeviceLink.h"

#include "TableFile.h"

#include <QFileInfo>
#include <QLocalSocket>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/sendfile.h>
#include <unistd.h>

using namespace LinkProtocol;

DeviceLink::DeviceLink(QLocalSocket* socket, int timeoutMs, QObject* parent) : QObject(parent), m_socket(socket)
{
    m_socket->setParent(this);
    m_timer.setSingleShot(true);
    m_timer.setInterval(timeoutMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        fail(m_state == State::AwaitingHello ? QStringLiteral("The handheld did not introduce itself in time")
                                             : QStringLiteral("The handheld did not answer in time"));
    });
    connect(m_socket, &QLocalSocket::readyRead, this, &DeviceLink::readFrames);
    connect(m_socket, &QLocalSocket::bytesWritten, this, [this] {
        activity();
        pumpOutgoing();
    });
    connect(m_socket, &QLocalSocket::disconnected, this,
            [this] { fail(QStringLiteral("The handheld link was broken")); });
    connect(m_socket, &QLocalSocket::errorOccurred, this,
            [this] { fail(QStringLiteral("The handheld link failed: %1").arg(m_socket->errorString())); });
    m_timer.start();
    // Bytes may have arrived before the signals were connected.
    QMetaObject::invokeMethod(this, &DeviceLink::readFrames, Qt::QueuedConnection);
}

DeviceLink::~DeviceLink()
{
    m_socket->disconnect(this);
}

void DeviceLink::refuse(QLocalSocket* socket)
{
    writeFrame(*socket, FrameType::Refused, encodeRefusal(QStringLiteral("Another HotSync is in progress")));
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromServer();
}

void DeviceLink::welcome()
{
    if (m_state != State::Ready)
        return;
    writeFrame(*m_socket, FrameType::Welcome);
}

bool DeviceLink::startTransfer(const Request& request, const QString& path, QString& error)
{
    Q_ASSERT(!transferActive() && request.id != 0);
    Request sent = request;
    if (request.toHandheld) {
        if (!takeSnapshot(path, error))
            return false;
        sent.size = m_outgoing->size();
        m_outgoingLeft = sent.size;
    }
    m_transfer = sent;
    m_path = path;
    m_resultSeen = false;
    m_incomingLeft = 0;
    m_incomingError.clear();
    writeFrame(*m_socket, FrameType::Request, encode(sent));
    activity();
    pumpOutgoing();
    return true;
}

bool DeviceLink::takeSnapshot(const QString& path, QString& error)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        error = QStringLiteral("Sending %1 to the handheld failed: %2").arg(path, source.errorString());
        return false;
    }
    if (source.size() > kMaxTableSize) {
        error = QStringLiteral("Sending %1 to the handheld failed: the file is larger than %2 bytes")
                    .arg(path)
                    .arg(kMaxTableSize);
        return false;
    }
    // Nameless, in the table's own folder: nothing is left behind, whatever happens.
    m_outgoing = std::make_unique<QTemporaryFile>(QFileInfo(path).absolutePath() + QStringLiteral("/.sending-XXXXXX"));
    if (!m_outgoing->open()) {
        error = QStringLiteral("Sending %1 to the handheld failed: %2").arg(path, m_outgoing->errorString());
        m_outgoing.reset();
        return false;
    }
    qint64 left = source.size();
    while (left > 0) {
        const ssize_t copied =
            ::sendfile(m_outgoing->handle(), source.handle(), nullptr, size_t(qMin<qint64>(left, 1 << 30)));
        if (copied <= 0) {
            error = QStringLiteral("Sending %1 to the handheld failed: copying it failed: %2")
                        .arg(path, QString::fromLocal8Bit(strerror(copied < 0 ? errno : EIO)));
            m_outgoing.reset();
            return false;
        }
        left -= copied;
    }
    if (!m_outgoing->seek(0)) {
        error = QStringLiteral("Sending %1 to the handheld failed: %2").arg(path, m_outgoing->errorString());
        m_outgoing.reset();
        return false;
    }
    return true;
}

void DeviceLink::finish()
{
    m_timer.stop();
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    m_socket->disconnect(this);
    writeFrame(*m_socket, FrameType::Done);
    connect(m_socket, &QLocalSocket::disconnected, this, &QObject::deleteLater);
    m_socket->disconnectFromServer();
    if (m_socket->state() == QLocalSocket::UnconnectedState)
        deleteLater();
}

void DeviceLink::pumpOutgoing()
{
    while (m_state == State::Ready && m_outgoingLeft > 0 && m_socket->bytesToWrite() < kMaxPendingWrite) {
        if (m_chunk.size() < kDataChunk)
            m_chunk.resize(kDataChunk);
        const qint64 read = m_outgoing->read(m_chunk.data(), qMin(m_outgoingLeft, kDataChunk));
        if (read <= 0) {
            fail(QStringLiteral("Sending %1 to the handheld failed: %2")
                     .arg(m_path, m_outgoing->error() != QFile::NoError ? m_outgoing->errorString()
                                                                        : QStringLiteral("the file got shorter")));
            return;
        }
        m_outgoingLeft -= read;
        writeFrame(*m_socket, FrameType::Data, m_chunk.constData(), read);
        emit sendProgress(m_transfer.size - m_outgoingLeft, m_transfer.size);
    }
    if (m_outgoingLeft == 0)
        m_outgoing.reset();
}

void DeviceLink::readFrames()
{
    if (m_state == State::Closed)
        return;
    if (m_socket->bytesAvailable() > 0)
        activity();
    while (m_state != State::Closed) {
        const FrameReader::Status status = m_reader.next(*m_socket, m_frame);
        if (status == FrameReader::NeedMore)
            return;
        if (status == FrameReader::Malformed) {
            fail(m_reader.errorString());
            return;
        }
        handleFrame(m_frame);
    }
}

void DeviceLink::handleFrame(const Frame& frame)
{
    if (m_state == State::AwaitingHello) {
        Hello hello;
        if (frame.type != FrameType::Hello || !decode(frame.body, hello)) {
            fail(QStringLiteral("The handheld link failed: the device did not introduce itself"));
            return;
        }
        m_state = State::Ready;
        m_timer.stop();
        emit helloReceived(hello.creatorCode);
        return;
    }
    if (frame.type == FrameType::Result)
        handleResult(frame.body);
    else if (frame.type == FrameType::Data)
        handleData(frame.body);
    else
        fail(QStringLiteral("The handheld link failed: unexpected message type %1").arg(int(frame.type)));
}

void DeviceLink::handleResult(const QByteArray& body)
{
    Result result;
    if (!transferActive() || m_resultSeen || !decode(body, result) || result.id != m_transfer.id) {
        fail(QStringLiteral("The handheld link failed: an unexpected or malformed transfer result"));
        return;
    }
    const QString deviceError = result.message.isEmpty()
                                    ? QStringLiteral("the handheld refused the transfer")
                                    : QStringLiteral("the handheld reports: %1").arg(result.message);
    if (m_transfer.toHandheld) {
        // The device answers only after it has read the whole table.
        if (m_outgoingLeft > 0 || result.size != 0) {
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
    m_incoming =
        std::make_unique<QTemporaryFile>(QFileInfo(m_path).absolutePath() + QStringLiteral("/.receiving-XXXXXX"));
    if (!m_incoming->open())
        m_incomingError = m_incoming->errorString();
    m_incomingLeft = result.size;
    if (m_incomingLeft == 0)
        handleData({});
}

void DeviceLink::handleData(const QByteArray& body)
{
    if (!transferActive() || m_transfer.toHandheld || !m_resultSeen || body.size() > m_incomingLeft) {
        fail(QStringLiteral("The handheld link failed: unexpected table data"));
        return;
    }
    m_incomingLeft -= body.size();
    if (m_incomingError.isEmpty() && m_incoming->write(body) != body.size())
        m_incomingError = m_incoming->errorString();
    if (m_incomingLeft > 0)
        return;
    QString error;
    if (!m_incomingError.isEmpty())
        error = QStringLiteral("Writing %1 from the handheld failed: %2").arg(m_path, m_incomingError);
    else
        commitIncoming(error);
    m_incoming.reset();
    completeTransfer(error.isEmpty(), error);
}

bool DeviceLink::commitIncoming(QString& error)
{
    if (!m_incoming->flush() || ::fsync(m_incoming->handle()) != 0) {
        error = QStringLiteral("Writing %1 from the handheld failed: %2")
                    .arg(m_path, m_incoming->error() != QFile::NoError ? m_incoming->errorString()
                                                                       : QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    QString why;
    if (!TableFile::isTableFile(m_incoming->fileName(), why)) {
        error = QStringLiteral("Receiving %1 from the handheld failed: what arrived is no table file (%2)")
                    .arg(m_path, why);
        return false;
    }
    // The table keeps who may read it; a new one stays private to this user.
    if (QFileInfo::exists(m_path))
        m_incoming->setPermissions(QFile::permissions(m_path));
    if (::rename(QFile::encodeName(m_incoming->fileName()).constData(), QFile::encodeName(m_path).constData()) != 0) {
        error = QStringLiteral("Writing %1 from the handheld failed: %2")
                    .arg(m_path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    m_incoming->setAutoRemove(false);
    return true;
}

void DeviceLink::completeTransfer(bool ok, const QString& error)
{
    m_transfer = Request();
    m_timer.stop();
    emit transferFinished(ok, error);
}

void DeviceLink::activity()
{
    if (m_state == State::AwaitingHello || transferActive())
        m_timer.start();
}

void DeviceLink::fail(const QString& error)
{
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    m_timer.stop();
    // An unfinished table is dropped here; the older file stays as it was.
    m_incoming.reset();
    m_outgoing.reset();
    m_outgoingLeft = 0;
    m_transfer = Request();
    m_socket->disconnect(this);
    m_socket->abort();
    emit broken(error);
}
