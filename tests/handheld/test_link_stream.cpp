/*
 * Drives FrameOutput and FrameInput against each other over a Unix socket pair. Control frames and
 * a table read from a file descriptor are queued on the output, writeTo() pushes what the socket
 * takes, and readFrom() with next() turns the bytes back into data pieces and control frames. One
 * thread plays both ends, so neither call may block, and WouldBlock is a normal answer that means
 * to come back later. The second test looks at the writer alone and how much it sends in one call.
 */
#include "LinkStream.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace LinkProtocol;
using namespace LinkStream;

class TestLinkStream : public QObject
{
    Q_OBJECT

private slots:
    // What one end queues, frames around a table sent from its file, comes out at the other end
    // unchanged and in order, however the socket cuts it up.
    void framesAndTablesCrossUnchanged_data()
    {
        QTest::addColumn<qint64>("tableSize");
        QTest::newRow("empty table") << qint64(0);
        QTest::newRow("one byte") << qint64(1);
        QTest::newRow("exactly one data frame") << kDataChunk;
        QTest::newRow("several data frames and a part") << 3 * kDataChunk + 12345;
    }
    void framesAndTablesCrossUnchanged()
    {
        QFETCH(qint64, tableSize);
        TestEnvironment env;
        QByteArray table(tableSize, Qt::Uninitialized);
        // The pattern has no repeat at 4096 bytes, so a block that is lost, doubled or moved shows
        // up in the comparison. Byte 0 is 0 and byte 1 is 7919 % 251 = 138, while byte 4096 is
        // 248.
        for (qint64 i = 0; i < tableSize; ++i)
            table[i] = char((i * 7919 + i / 4096) % 251);
        QVERIFY(TestEnvironment::writeFile(env.file(QStringLiteral("TABLE.mdb")), table));
        // The descriptor stays the test's own: it must be open while writeTo() reads the table
        // from it, and it is closed below after the transfer.
        const int file = ::open(QFile::encodeName(env.file(QStringLiteral("TABLE.mdb"))).constData(), O_RDONLY);
        int ends[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        QVERIFY(prepareSocket(ends[0]) && prepareSocket(ends[1]));

        FrameOutput output;
        int framesSent = 0;
        output.onDataFrameSent([&] { ++framesSent; });
        // The order of these three calls is the order expected on the wire: Result, the table's
        // data, then Done.
        output.queueFrame(FrameType::Result, "before");
        output.queueTable(file, tableSize);
        output.queueFrame(FrameType::Done);
        FrameInput input;
        QList<QPair<FrameType, QByteArray>> controls;
        QByteArray data;
        Io written = Io::WouldBlock;
        // The writer may finish while bytes still wait in the socket, so the loop goes on until
        // both control frames are in. Done was queued last, so by then the table's data has come
        // through. The limit on rounds turns a stalled transfer into a failed check, not a hang.
        for (int round = 0; round < 10000 && (written != Io::Done || controls.size() < 2); ++round) {
            written = output.writeTo(ends[0]);
            QVERIFY2(written != Io::Failed, qPrintable(output.errorString()));
            const Io read = input.readFrom(ends[1]);
            QVERIFY(read == Io::Done || read == Io::WouldBlock);
            FrameType type = FrameType::Data;
            QByteArrayView bytes;
            // One read can bring several frames or part of one, so next() is called until it needs
            // more bytes. The bytes are copied at once because a view owns nothing.
            for (FrameInput::Status status; (status = input.next(type, bytes)) != FrameInput::NeedMore;) {
                QVERIFY2(status != FrameInput::Malformed, qPrintable(input.errorString()));
                // A piece need not be a whole data frame, so pieces are joined here and the frames
                // are counted on the sending side.
                if (status == FrameInput::DataPiece)
                    data += bytes.toByteArray();
                else
                    controls.append({type, bytes.toByteArray()});
            }
        }
        ::close(ends[0]);
        ::close(ends[1]);
        ::close(file);
        QCOMPARE(output.tableLeft(), 0);
        QCOMPARE(controls.size(), 2);
        QCOMPARE(controls.at(0).first, FrameType::Result);
        QCOMPARE(controls.at(0).second, QByteArray("before"));
        QCOMPARE(controls.at(1).first, FrameType::Done);
        QCOMPARE(data.size(), table.size());
        QVERIFY(data == table);
        // This rounds up to whole frames: an empty table gives 0, one byte gives 1, and exactly
        // kDataChunk bytes still give 1.
        QCOMPARE(framesSent, int((tableSize + kDataChunk - 1) / kDataChunk));
    }

    // A socket that takes a whole table at once (a peer that reads as fast as it is written) never
    // keeps the writer in one call for all of it: the event loop gets its turn every few megabytes.
    void aSocketThatTakesAllDoesNotHoldTheWriter()
    {
        TestEnvironment env;
        const qint64 tableSize = 32 * kDataChunk;
        QVERIFY(TestEnvironment::writeFile(env.file(QStringLiteral("TABLE.mdb")), QByteArray(tableSize, 'x')));
        const int file = ::open(QFile::encodeName(env.file(QStringLiteral("TABLE.mdb"))).constData(), O_RDONLY);
        int ends[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        QVERIFY(prepareSocket(ends[0]));
        // Four times the table leaves room for the system's own bookkeeping, which counts against
        // the buffer too. The size is read back because what was asked for may differ from what
        // was granted.
        const int wanted = int(4 * tableSize);
        int size = 0;
        socklen_t length = sizeof size;
        if (::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUFFORCE, &wanted, sizeof wanted) != 0 ||
            ::getsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &size, &length) != 0 || size < 2 * tableSize) {
            ::close(ends[0]);
            ::close(ends[1]);
            ::close(file);
            QSKIP("a socket buffer larger than the table needs CAP_NET_ADMIN");
        }
        FrameOutput output;
        output.queueTable(file, tableSize);
        // Nobody reads from the other end, so what this single call sends is all that leaves the
        // queue.
        const Io io = output.writeTo(ends[0]);
        const qint64 sent = tableSize - output.tableLeft();
        ::close(ends[0]);
        ::close(ends[1]);
        ::close(file);
        // The buffer still has room, so WouldBlock here means that the writer stopped of its own
        // accord. It may send at most 9 of the 32 chunks before it does.
        QCOMPARE(io, Io::WouldBlock);
        QVERIFY2(sent > 0 && sent <= 9 * kDataChunk, qPrintable(QString::number(sent)));
    }
};

QTEST_GUILESS_MAIN(TestLinkStream)
#include "test_link_stream.moc"
