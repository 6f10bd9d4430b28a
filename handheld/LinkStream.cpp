#include "LinkStream.h"

#include "SystemError.h"

#include <QtEndian>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace LinkProtocol;

namespace LinkStream {

namespace {

// Larger than what the socket holds at a time (about 200 KB), so one read takes all there is,
// and always with room for a whole control frame behind a partial one.
constexpr qsizetype kInputBuffer = 512 * 1024;
static_assert(kInputBuffer >= 2 * (kMaxControlBody + kHeaderSize));
constexpr int kSendBuffer = 4 * 1024 * 1024;
constexpr qint64 kBytesPerTurn = 8 * 1024 * 1024;

// sendfile() has no flag against SIGPIPE: a peer that has gone must show as an error to report,
// not as a signal that ends the program.
void ignoreBrokenPipes()
{
    static const bool ignored = [] {
        struct sigaction action = {};
        action.sa_handler = SIG_IGN;
        return ::sigaction(SIGPIPE, &action, nullptr) == 0;
    }();
    Q_UNUSED(ignored);
}

} // namespace

bool prepareSocket(int socket)
{
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    // The system caps this at its own limit; a smaller buffer only means more round trips.
    const int sendBuffer = kSendBuffer;
    ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    return true;
}

FrameInput::FrameInput() : m_buffer(kInputBuffer, Qt::Uninitialized) {}

void FrameInput::makeRoom()
{
    if (m_start == m_end) {
        m_start = m_end = 0;
        return;
    }
    // What is left is part of a header or of a control frame: move it to the front, so that the
    // rest of the frame fits behind it.
    if (m_buffer.size() - m_end < kMaxControlBody + kHeaderSize) {
        std::memmove(m_buffer.data(), m_buffer.constData() + m_start, size_t(m_end - m_start));
        m_end -= m_start;
        m_start = 0;
    }
}

Io FrameInput::readFrom(int socket)
{
    makeRoom();
    for (;;) {
        const ssize_t got = ::read(socket, m_buffer.data() + m_end, size_t(m_buffer.size() - m_end));
        if (got > 0) {
            m_end += got;
            return Io::Done;
        }
        if (got == 0)
            return Io::Closed;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Io::WouldBlock;
        m_error = systemError(errno);
        return Io::Failed;
    }
}

void FrameInput::append(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        makeRoom();
        const qsizetype room = m_buffer.size() - m_end;
        if (room == 0) {
            // More than a frame's worth that nobody took out: nothing sane is coming.
            m_error = QStringLiteral("Reading from the handheld link failed: more bytes than a message holds");
            return;
        }
        const qsizetype taken = qMin(room, bytes.size());
        std::memcpy(m_buffer.data() + m_end, bytes.data(), size_t(taken));
        m_end += taken;
        bytes = bytes.sliced(taken);
    }
}

FrameInput::Status FrameInput::next(FrameType& type, QByteArrayView& bytes)
{
    if (!m_error.isEmpty())
        return Malformed;
    const qsizetype buffered = m_end - m_start;
    if (m_dataLeft > 0) {
        if (buffered == 0)
            return NeedMore;
        const qsizetype piece = qsizetype(qMin<qint64>(m_dataLeft, buffered));
        type = FrameType::Data;
        bytes = QByteArrayView(m_buffer.constData() + m_start, piece);
        m_start += piece;
        m_dataLeft -= piece;
        return DataPiece;
    }
    if (buffered < kHeaderSize)
        return NeedMore;
    const char* header = m_buffer.constData() + m_start;
    const quint32 length = qFromBigEndian<quint32>(header);
    const quint8 code = quint8(header[4]);
    if (!isKnownFrameType(code)) {
        m_error = QStringLiteral("Reading from the handheld link failed: unknown message type %1").arg(code);
        return Malformed;
    }
    type = FrameType(code);
    if (qint64(length) > maxFrameBody(type)) {
        m_error = QStringLiteral("Reading from the handheld link failed: a message of %1 bytes exceeds the limit of %2")
                      .arg(length)
                      .arg(maxFrameBody(type));
        return Malformed;
    }
    if (type == FrameType::Data) {
        m_start += kHeaderSize;
        m_dataLeft = length;
        if (length > 0)
            return next(type, bytes);
        bytes = QByteArrayView();
        return DataPiece;
    }
    if (buffered < kHeaderSize + qsizetype(length))
        return NeedMore;
    bytes = QByteArrayView(header + kHeaderSize, qsizetype(length));
    m_start += kHeaderSize + qsizetype(length);
    return ControlFrame;
}

void FrameOutput::queueFrame(FrameType type, const QByteArray& body)
{
    Item item;
    item.bytes = frame(type, body);
    m_items.append(item);
}

void FrameOutput::queueTable(int fd, qint64 size)
{
    Item item;
    item.fd = fd;
    item.size = size;
    m_items.append(item);
}

qint64 FrameOutput::tableLeft() const
{
    qint64 left = 0;
    for (const Item& item : m_items) {
        if (item.fd >= 0)
            left += item.size - item.offset;
    }
    return left;
}

Io FrameOutput::writeTo(int socket)
{
    ignoreBrokenPipes();
    // A peer that reads as fast as this writes would keep the loop going for a whole table: the
    // event loop (and the window) gets its turn after each few megabytes.
    qint64 sentThisTurn = 0;
    while (!m_items.isEmpty()) {
        if (sentThisTurn >= kBytesPerTurn)
            return Io::WouldBlock;
        Item& item = m_items.first();
        ssize_t written = 0;
        if (item.written < item.bytes.size()) {
            written = ::send(socket, item.bytes.constData() + item.written, size_t(item.bytes.size() - item.written),
                             MSG_NOSIGNAL);
            if (written > 0)
                item.written += written;
        } else if (item.fd < 0) {
            m_items.removeFirst();
            continue;
        } else if (item.frameLeft > 0) {
            // Page cache to socket inside the kernel.
            written = ::sendfile(socket, item.fd, &item.offset, size_t(item.frameLeft));
            if (written == 0) {
                m_error = QStringLiteral("the file got shorter while it was being sent");
                return Io::Failed;
            }
            if (written > 0) {
                item.frameLeft -= written;
                // Last use of item in this round: the callback may change what is queued.
                if (item.frameLeft == 0 && m_dataFrameSent)
                    m_dataFrameSent();
            }
        } else if (item.offset < item.size) {
            const qint64 body = qMin(kDataChunk, item.size - item.offset);
            item.bytes = frameHeader(FrameType::Data, body);
            item.written = 0;
            item.frameLeft = body;
            continue;
        } else {
            m_items.removeFirst();
            continue;
        }
        if (written >= 0) {
            sentThisTurn += written;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Io::WouldBlock;
        m_error = systemError(errno);
        return Io::Failed;
    }
    return Io::Done;
}

} // namespace LinkStream
