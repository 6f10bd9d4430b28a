// The handheld link's frame reader and message decoders on any bytes from a peer: frames come
// out within their type's limit, malformed input is refused, nothing is read past the data.
#include "LinkProtocol.h"

#include <QBuffer>

#include <cstdlib>

using namespace LinkProtocol;

namespace {

void decodeEveryWay(const Frame& frame)
{
    Hello hello;
    Request request;
    Result result;
    QString reason;
    if (decode(frame.body, request) &&
        (request.size < 0 || request.size > kMaxTableSize || !isValidTableName(request.table)))
        abort();
    if (decode(frame.body, result) && (result.size < 0 || result.size > kMaxTableSize || (!result.ok && result.size)))
        abort();
    decode(frame.body, hello);
    decodeRefusal(frame.body, reason);
    // What decodes must come back the same through its own encoding.
    if (decode(frame.body, request)) {
        Request again;
        if (!decode(encode(request), again) || again.id != request.id || again.table != request.table ||
            again.size != request.size || again.toHandheld != request.toHandheld)
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    FrameReader reader;
    Frame frame;
    qint64 consumed = 0;
    for (;;) {
        const FrameReader::Status status = reader.next(device, frame);
        if (status != FrameReader::GotFrame)
            break;
        const qint64 limit = frame.type == FrameType::Data ? kDataChunk : kMaxControlBody;
        consumed += kHeaderSize + frame.body.size();
        if (frame.body.size() > limit || consumed > qint64(size) || device.pos() != consumed)
            abort();
        // Table data is never decoded, only counted.
        if (frame.type != FrameType::Data)
            decodeEveryWay(frame);
    }
    return 0;
}
