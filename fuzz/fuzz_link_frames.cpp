// The handheld link's frame input and message decoders on any bytes from a peer, arriving in
// pieces of any size: frames come out within their type's limit, malformed input is refused,
// nothing is handed out that was not read.
#include "LinkProtocol.h"
#include "LinkStream.h"

#include <cstdlib>

using namespace LinkProtocol;

namespace {

void decodeEveryWay(QByteArrayView body)
{
    Hello hello;
    Request request;
    Result result;
    QString reason;
    if (decode(body, request) && (request.size < 0 || request.size > kMaxTableSize || !isValidTableName(request.table)))
        abort();
    if (decode(body, result) && (result.size < 0 || result.size > kMaxTableSize || (!result.ok && result.size)))
        abort();
    decode(body, hello);
    decodeRefusal(body, reason);
    // What decodes must come back the same through its own encoding.
    if (decode(body, request)) {
        Request again;
        if (!decode(encode(request), again) || again.id != request.id || again.table != request.table ||
            again.size != request.size || again.toHandheld != request.toHandheld)
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte cuts the rest into pieces of that size, as a socket hands out what arrived.
    if (size == 0)
        return 0;
    const qsizetype pieceSize = qsizetype(data[0]) + 1;
    QByteArrayView rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1);
    LinkStream::FrameInput input;
    qint64 taken = 0;
    bool malformed = false;
    while (!rest.isEmpty() && !malformed) {
        const QByteArrayView piece = rest.first(qMin(pieceSize, rest.size()));
        rest = rest.sliced(piece.size());
        input.append(piece);
        for (;;) {
            FrameType type = FrameType::Data;
            QByteArrayView bytes;
            const LinkStream::FrameInput::Status status = input.next(type, bytes);
            if (status == LinkStream::FrameInput::NeedMore)
                break;
            if (status == LinkStream::FrameInput::Malformed) {
                malformed = true;
                break;
            }
            if (bytes.size() > maxFrameBody(type) || input.dataLeft() > kDataChunk)
                abort();
            taken += bytes.size();
            if (taken > qint64(size))
                abort();
            // Table data is never decoded, only written away.
            if (status == LinkStream::FrameInput::ControlFrame)
                decodeEveryWay(bytes);
        }
    }
    return 0;
}
