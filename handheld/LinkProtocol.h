#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

// The wire format of the handheld link between a program (the server) and the device (the client).
// Every message is a frame: a 4-byte big-endian body length, a 1-byte type, then the body. Control
// bodies are QDataStream records; a data body is raw file bytes. Each type has its own size limit,
// so a peer can never make the other side buffer more than one chunk.
namespace LinkProtocol {

constexpr qint64 kMaxControlBody = 64 * 1024;
// Large for fewer passes through either side's loop, yet within the kernel's default socket buffer
// (about 200 KB): a frame larger than that slows the link down. Each side reuses one chunk buffer.
constexpr qint64 kDataChunk = 128 * 1024;
// Largest table file either side accepts; real tables stay far below.
constexpr qint64 kMaxTableSize = 256LL * 1024 * 1024;
// How much a sender lets pile up in its socket buffer before it waits for the peer.
constexpr qint64 kMaxPendingWrite = 4 * kDataChunk;
constexpr int kHeaderSize = 5;

enum class FrameType : quint8
{
    Hello = 1,   // device: magic and the creator code of its application
    Welcome = 2, // program: HotSync accepted
    Refused = 3, // program: another HotSync is running
    Request = 4, // program: one transfer
    Result = 5,  // device: outcome of a transfer; for a table from the handheld the data follows
    Data = 6,    // either side: the next chunk of table bytes
    Done = 7,    // program: the HotSync is over
};

// The link's socket in the runtime folder; both programs use the same name (only one runs).
QString socketPath();

struct Frame
{
    FrameType type = FrameType::Data;
    QByteArray body;
};

// Takes whole frames out of what a device has buffered, without blocking. The body is read into
// the frame's own buffer, so reusing one frame avoids an allocation per chunk.
class FrameReader
{
public:
    enum Status
    {
        NeedMore,
        GotFrame,
        Malformed
    };
    Status next(QIODevice& device, Frame& frame);
    QString errorString() const { return m_error; }

private:
    QString m_error;
};

bool writeFrame(QIODevice& device, FrameType type, const QByteArray& body = {});
bool writeFrame(QIODevice& device, FrameType type, const char* body, qint64 size);

struct Hello
{
    QString creatorCode;
};

struct Request
{
    quint32 id = 0;
    bool toHandheld = false;
    QString table;
    QString creatorCode;
    QString dataAccessLibrary;
    qint32 reserved = 0;
    quint8 majorVersion = 0;
    quint8 minorVersion = 0;
    qint64 size = 0; // bytes of table data that follow a request to the handheld
};

struct Result
{
    quint32 id = 0;
    bool ok = false;
    qint64 size = 0; // bytes of table data that follow a successful result from the handheld
    QString message;
};

QByteArray encode(const Hello& hello);
QByteArray encode(const Request& request);
QByteArray encode(const Result& result);
QByteArray encodeRefusal(const QString& reason);
bool decode(const QByteArray& body, Hello& hello);
bool decode(const QByteArray& body, Request& request);
bool decode(const QByteArray& body, Result& result);
bool decodeRefusal(const QByteArray& body, QString& reason);

// A table name as both sides use it for a file name: letters, digits and '_' only.
bool isValidTableName(const QString& table);

} // namespace LinkProtocol
