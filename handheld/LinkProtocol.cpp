#include "LinkProtocol.h"

#include <QDataStream>
#include <QIODevice>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtEndian>

#include "FolderPaths.h"

namespace LinkProtocol {

namespace {

const char kMagic[] = "HHLINK1";
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

qint64 maxBody(FrameType type)
{
    return type == FrameType::Data ? kDataChunk : kMaxControlBody;
}

bool isKnownType(quint8 type)
{
    return type >= quint8(FrameType::Hello) && type <= quint8(FrameType::Done);
}

template <typename Fill> QByteArray write(Fill fill)
{
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    stream.setVersion(kStreamVersion);
    fill(stream);
    return body;
}

// A record is valid only when it was read whole and nothing is left over.
template <typename Read> bool read(const QByteArray& body, Read readFields)
{
    QDataStream stream(body);
    stream.setVersion(kStreamVersion);
    readFields(stream);
    return stream.status() == QDataStream::Ok && stream.atEnd();
}

} // namespace

QString socketPath()
{
    return FolderPaths::join(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation),
                             QStringLiteral("handheld-link.socket"));
}

FrameReader::Status FrameReader::next(QIODevice& device, Frame& frame)
{
    if (device.bytesAvailable() < kHeaderSize)
        return NeedMore;
    const QByteArray header = device.peek(kHeaderSize);
    if (header.size() < kHeaderSize)
        return NeedMore;
    const quint32 length = qFromBigEndian<quint32>(header.constData());
    const quint8 type = quint8(header.at(4));
    if (!isKnownType(type)) {
        m_error = QStringLiteral("Reading from the handheld link failed: unknown message type %1").arg(type);
        return Malformed;
    }
    if (qint64(length) > maxBody(FrameType(type))) {
        m_error = QStringLiteral("Reading from the handheld link failed: a message of %1 bytes exceeds the limit of %2")
                      .arg(length)
                      .arg(maxBody(FrameType(type)));
        return Malformed;
    }
    if (device.bytesAvailable() < kHeaderSize + qint64(length))
        return NeedMore;
    device.skip(kHeaderSize);
    frame.type = FrameType(type);
    frame.body.resize(qsizetype(length)); // keeps the capacity of a reused frame
    if (device.read(frame.body.data(), qint64(length)) != qint64(length)) {
        m_error = QStringLiteral("Reading from the handheld link failed: %1").arg(device.errorString());
        return Malformed;
    }
    return GotFrame;
}

bool writeFrame(QIODevice& device, FrameType type, const QByteArray& body)
{
    return writeFrame(device, type, body.constData(), body.size());
}

bool writeFrame(QIODevice& device, FrameType type, const char* body, qint64 size)
{
    char header[kHeaderSize];
    qToBigEndian<quint32>(quint32(size), header);
    header[4] = char(type);
    return device.write(header, kHeaderSize) == kHeaderSize && (size == 0 || device.write(body, size) == size);
}

QByteArray encode(const Hello& hello)
{
    return write([&](QDataStream& s) { s << QByteArray(kMagic) << hello.creatorCode; });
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

bool decode(const QByteArray& body, Hello& hello)
{
    QByteArray magic;
    return read(body, [&](QDataStream& s) { s >> magic >> hello.creatorCode; }) && magic == kMagic;
}

bool decode(const QByteArray& body, Request& r)
{
    return read(body,
                [&](QDataStream& s) {
                    s >> r.id >> r.toHandheld >> r.table >> r.creatorCode >> r.dataAccessLibrary >> r.reserved >>
                        r.majorVersion >> r.minorVersion >> r.size;
                }) &&
           r.size >= 0 && r.size <= kMaxTableSize && isValidTableName(r.table);
}

bool decode(const QByteArray& body, Result& r)
{
    return read(body, [&](QDataStream& s) { s >> r.id >> r.ok >> r.size >> r.message; }) && r.size >= 0 &&
           r.size <= kMaxTableSize && (r.ok || r.size == 0);
}

bool decodeRefusal(const QByteArray& body, QString& reason)
{
    return read(body, [&](QDataStream& s) { s >> reason; });
}

bool isValidTableName(const QString& table)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_]{1,64}$"));
    return pattern.match(table).hasMatch();
}

} // namespace LinkProtocol
