/*
 * Turns the link's messages into bytes and back and holds the limits that a frame must keep. An
 * encode() function builds a record through write(), and frame() puts the header in front of it.
 * In the other direction a body goes through read(), which accepts it only if the fields use it up
 * exactly; the decode() functions then check the values. Nothing in a record names its fields, so
 * the order in encode() and decode() has to stay the same, in both programs.
 */
#include "LinkProtocol.h"

#include <QDataStream>
#include <QIODevice>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtEndian>

#include "FolderPaths.h"
#include "SingleInstance.h"

namespace LinkProtocol {

namespace {

const char kMagic[] = "HHLINK1";
// A fixed version keeps the bytes of a record the same whichever Qt release each side is built
// with.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

template <typename Fill> QByteArray write(Fill fill)
{
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    stream.setVersion(kStreamVersion);
    fill(stream);
    return body;
}

// A record is valid only when it was read whole and nothing is left over.
template <typename Read> bool read(QByteArrayView body, Read readFields)
{
    // Read in place: a control body is read once, straight from the link's buffer.
    const QByteArray bytes = QByteArray::fromRawData(body.data(), body.size());
    // The stream reads from memory that belongs to body; readRaw() copies out of it, so decoded
    // fields stay valid when that buffer is reused.
    QDataStream stream(bytes);
    stream.setVersion(kStreamVersion);
    readFields(stream);
    return stream.status() == QDataStream::Ok && stream.atEnd();
}

// Text and bytes of a record are read by hand: QDataStream's own operators allocate for whatever
// length a record claims (megabytes for a message of a few bytes) before they find the bytes
// missing. Here a claim beyond the record ends the reading at once.
struct TextField
{
    // A reference, so the temporary wrapper made in decode() fills the caller's own string.
    QString& text;
};
struct BytesField
{
    QByteArray& bytes;
};
// QDataStream writes this in place of a length for a null string or byte array, and no bytes
// follow it.
constexpr quint32 kNullLength = 0xffffffff;

// Passes the null mark through as a success, so callers must test for it before they use length as
// a count. A length of 1000 with 12 bytes left sets ReadPastEnd; a stream keeps its first error,
// so read() fails whatever the later fields hold.
bool readLength(QDataStream& s, quint32& length)
{
    s >> length;
    if (s.status() != QDataStream::Ok)
        return false;
    if (length != kNullLength && qint64(length) > s.device()->bytesAvailable()) {
        s.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    return true;
}

// Call only with a length that readLength() has accepted and that is not the null mark, since the
// array is resized to it before a byte is read.
bool readRaw(QDataStream& s, quint32 length, QByteArray& bytes)
{
    bytes.resize(qsizetype(length));
    if (s.readRawData(bytes.data(), int(length)) == int(length))
        return true;
    s.setStatus(QDataStream::ReadPastEnd);
    return false;
}

QDataStream& operator>>(QDataStream& s, BytesField field)
{
    quint32 length = 0;
    // Cleared first, so that a null or damaged field leaves no earlier content behind.
    field.bytes = QByteArray();
    if (readLength(s, length) && length != kNullLength)
        readRaw(s, length, field.bytes);
    return s;
}

QDataStream& operator>>(QDataStream& s, TextField field)
{
    quint32 length = 0;
    field.text = QString();
    if (!readLength(s, length) || length == kNullLength)
        return s;
    QByteArray utf16;
    // The length counts bytes and a UTF-16 unit takes two, so an odd one cannot be text.
    if (length % 2 != 0)
        s.setStatus(QDataStream::ReadCorruptData);
    else if (readRaw(s, length, utf16)) {
        // The stream's byte order is big-endian.
        field.text.resize(utf16.size() / 2);
        // The count is in units, not bytes: 00 41 00 42 arrives with length 4 and becomes the two
        // characters "AB".
        qFromBigEndian<char16_t>(utf16.constData(), field.text.size(), field.text.data());
    }
    return s;
}

} // namespace

QString socketPath()
{
    return FolderPaths::join(SingleInstance::runtimeFolder(), QStringLiteral("handheld-link.socket"));
}

bool isKnownFrameType(quint8 type)
{
    // Relies on the enum's values running without a gap from Hello to Done; a type added outside
    // that range would be refused.
    return type >= quint8(FrameType::Hello) && type <= quint8(FrameType::Done);
}

qint64 maxFrameBody(FrameType type)
{
    return type == FrameType::Data ? kDataChunk : kMaxControlBody;
}

QByteArray frameHeader(FrameType type, qint64 size)
{
    // The five bytes start uninitialized, and the two writes below fill them all. The size leaves
    // out the header itself: a Data frame of 300 bytes starts 00 00 01 2C 06.
    QByteArray header(kHeaderSize, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(size), header.data());
    header[4] = char(type);
    return header;
}

QByteArray frame(FrameType type, const QByteArray& body)
{
    return frameHeader(type, body.size()) + body;
}

QByteArray encode(const Hello& hello)
{
    return write([&](QDataStream& s) { s << QByteArray(kMagic) << hello.creatorCode << hello.deviceName; });
}

QByteArray encode(const Request& r)
{
    return write([&](QDataStream& s) {
        s << r.id << r.toHandheld << r.table << r.creatorCode << r.dataAccessLibrary << r.reserved << r.majorVersion
          << r.minorVersion << r.size;
    });
}

QByteArray encode(const Result& r)
{
    return write([&](QDataStream& s) { s << r.id << r.ok << r.size << r.message; });
}

QByteArray encodeRefusal(const QString& reason)
{
    return write([&](QDataStream& s) { s << reason; });
}

bool decode(QByteArrayView body, Hello& hello)
{
    QByteArray magic;
    // The magic is compared only after the whole record was read, so hello may already be filled
    // when this returns false.
    return read(body,
                [&](QDataStream& s) {
                    s >> BytesField{magic} >> TextField{hello.creatorCode};
                    // A device that does not say who it is stays nameless.
                    if (!s.atEnd())
                        s >> TextField{hello.deviceName};
                }) &&
           magic == kMagic;
}

bool decode(QByteArrayView body, Request& r)
{
    // The size is signed on the wire, so a negative one has to be refused as well as one above the
    // limit. The name check keeps "/" and "." out of what becomes a file name.
    return read(body,
                [&](QDataStream& s) {
                    s >> r.id >> r.toHandheld >> TextField{r.table} >> TextField{r.creatorCode} >>
                        TextField{r.dataAccessLibrary} >> r.reserved >> r.majorVersion >> r.minorVersion >> r.size;
                }) &&
           r.size >= 0 && r.size <= kMaxTableSize && isValidTableName(r.table);
}

bool decode(QByteArrayView body, Result& r)
{
    // No data follows a failed result, so one that still announces bytes is refused: ok false with
    // size 10 fails, ok true with size 0 passes.
    return read(body, [&](QDataStream& s) { s >> r.id >> r.ok >> r.size >> TextField{r.message}; }) && r.size >= 0 &&
           r.size <= kMaxTableSize && (r.ok || r.size == 0);
}

bool decodeRefusal(QByteArrayView body, QString& reason)
{
    return read(body, [&](QDataStream& s) { s >> TextField{reason}; });
}

bool isValidTableName(const QString& table)
{
    // Static, so the pattern is built once. An empty name fails, as does one of 65 letters.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_]{1,64}$"));
    return pattern.match(table).hasMatch();
}

} // namespace LinkProtocol
