#pragma once

#include "LinkProtocol.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>

#include <sys/types.h>

// Moving bytes between the handheld link's socket and the table files, for both ends of the link.
// Tables go from their file straight into the socket (sendfile) and from the socket straight into
// their file, never whole in memory and without copies through Qt's socket buffers. The socket is
// non-blocking: both classes do what the socket takes or has now and say when to wait for it.
namespace LinkStream {

// Prepares a connected socket of the link for tables: non-blocking, and a send buffer large enough
// that a table crosses in few round trips (as far as the system allows). False with errno set when
// the socket cannot be made non-blocking.
bool prepareSocket(int socket);

enum class Io
{
    Done,       // everything queued has been written / something was read
    WouldBlock, // wait until the socket is ready again
    Closed,     // the peer has closed the link (reading only)
    Failed      // see errorString()
};

// Takes frames out of the bytes a peer sends, as they arrive. A control frame comes out whole;
// the body of a data frame comes out piece by piece, so that a table passes through a fixed
// buffer on its way to its file. Every header is checked: a frame of an unknown type, or larger
// than its type allows, makes the stream malformed.
class FrameInput
{
public:
    FrameInput();

    // Reads what the socket has now.
    Io readFrom(int socket);
    // Adds bytes as if read (bytes taken over from elsewhere; tests).
    void append(QByteArrayView bytes);

    enum Status
    {
        NeedMore,     // nothing complete yet: read more
        ControlFrame, // type and its whole body
        DataPiece,    // the next piece of the current data frame's body
        Malformed     // see errorString()
    };
    // The next complete thing among the bytes read so far. bytes stays valid until the next call
    // of any function of this object.
    Status next(LinkProtocol::FrameType& type, QByteArrayView& bytes);
    // Bytes of the current data frame still to come; 0 between frames.
    qint64 dataLeft() const { return m_dataLeft; }
    // Whether bytes wait that next() has not handed out.
    bool hasBuffered() const { return m_end > m_start; }
    QString errorString() const { return m_error; }

private:
    void makeRoom();

    QByteArray m_buffer;
    qsizetype m_start = 0; // first byte not yet handed out
    qsizetype m_end = 0;   // end of the bytes read
    qint64 m_dataLeft = 0;
    QString m_error;
};

// What one end sends, in order: frames, and tables sent from an open file as data frames of at
// most kDataChunk bytes each.
class FrameOutput
{
public:
    void queueFrame(LinkProtocol::FrameType type, const QByteArray& body = {});
    // Queues size bytes of the open file fd from offset 0 as data frames. The caller keeps fd open
    // until they are written (tableLeft() is 0) or the output is cleared.
    void queueTable(int fd, qint64 size);
    // Writes as much as the socket takes now.
    Io writeTo(int socket);
    // Called after each data frame of a table has gone into the socket.
    void onDataFrameSent(std::function<void()> sent) { m_dataFrameSent = std::move(sent); }
    bool isEmpty() const { return m_items.isEmpty(); }
    // Bytes of queued tables not yet written.
    qint64 tableLeft() const;
    void clear() { m_items.clear(); }
    QString errorString() const { return m_error; }

private:
    struct Item
    {
        QByteArray bytes; // a frame, or the header of the current data frame of a table
        qsizetype written = 0;
        int fd = -1; // a table, when not -1
        off_t offset = 0;
        qint64 size = 0;
        qint64 frameLeft = 0; // body bytes of the current data frame still to send
    };

    QList<Item> m_items;
    QString m_error;
    std::function<void()> m_dataFrameSent;
};

} // namespace LinkStream
