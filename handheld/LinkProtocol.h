#pragma once

#include <QByteArray>
#include <QString>

// The wire format of the handheld link between a program (the server) and the device (the client).
// Every message is a frame: a 4-byte big-endian body length, a 1-byte type, then the body. Control
// bodies are QDataStream records; a data body is raw file bytes. Each type has its own size limit,
// so a peer can never make the other side hold more than one control message (LinkStream reads
// them; table data goes straight to its file).
namespace LinkProtocol {

constexpr qint64 kMaxControlBody = 64 * 1024;
// The body of one data frame at most: large, so that a table needs few frame headers.
constexpr qint64 kDataChunk = 1024 * 1024;
// Largest table file either side accepts; real tables stay far below.
constexpr qint64 kMaxTableSize = 256LL * 1024 * 1024;
constexpr int kHeaderSize = 5;

enum class FrameType : quint8
{
    Hello = 1,   // device: magic, the creator code of its application and who the device is
    Welcome = 2, // program: HotSync accepted
    Refused = 3, // program: another HotSync is running
    Request = 4, // program: one transfer
    Result = 5,  // device: outcome of a transfer; for a table from the handheld the data follows
    Data = 6,    // either side: the next chunk of table bytes
    Done = 7,    // program: the HotSync is over
};

// The link's socket in the runtime folder; both programs use the same name (only one runs).
QString socketPath();

bool isKnownFrameType(quint8 type);
// The largest body a frame of type may have.
qint64 maxFrameBody(FrameType type);
// A whole frame, and the header of a frame whose body of size bytes follows.
QByteArray frame(FrameType type, const QByteArray& body = {});
QByteArray frameHeader(FrameType type, qint64 size);

struct Hello
{
    QString creatorCode;
    // The device's own name (its HotSync user): what a program keeps apart per handheld.
    QString deviceName;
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
bool decode(QByteArrayView body, Hello& hello);
bool decode(QByteArrayView body, Request& request);
bool decode(QByteArrayView body, Result& result);
bool decodeRefusal(QByteArrayView body, QString& reason);

// A table name as both sides use it for a file name: letters, digits and '_' only.
bool isValidTableName(const QString& table);

} // namespace LinkProtocol
