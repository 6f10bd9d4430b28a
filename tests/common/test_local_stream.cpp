/*
 * Tests a stream socket and its server that work over Unix socket files, both with an event loop
 * and with blocking waits. Most tests connect the two classes to each other within one thread, so
 * the server's end appears and data moves only when events run. Plain system calls and Qt's own
 * local sockets take the other side where a dead socket file, a peer without Qt or compatibility
 * is wanted. The failure tests compare the error code and the complete message, including the path
 * or folder it names.
 */
#include "LocalStream.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// The fixed seed gives the same bytes in every run, so a failure can be repeated. The generator
// fills whole 32-bit words, so size must be a multiple of 4; 8 MiB, for example, is 2097152 words.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// A plain blocking socket bound at path, for the other end of a connection or a socket file that
// nobody listens on any more.
int boundSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroing the whole address leaves a terminating null after the copied path.
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    // bind creates the socket file. Since listen is not called here, connecting to it is refused
    // until the caller calls listen.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        // Callers notice the failure through their own check: closing -1 does not return 0, and
        // the blocking test asks for a descriptor of at least 0.
        return -1;
    }
    // The caller owns the descriptor. Closing it leaves the socket file on the disk, just as a
    // program that ended without cleaning up would.
    return fd;
}

// A message of the table below: %1 the path, %2 the test's folder, %3 the path's length in bytes.
QString expected(QString message, const QString& path, const QString& folder)
{
    // The length is counted in encoded bytes, not characters, because the system's limit applies
    // to bytes. Messages without one of the markers pass through unchanged.
    return message.replace(QLatin1String("%1"), path)
        .replace(QLatin1String("%2"), folder)
        .replace(QLatin1String("%3"), QString::number(QFile::encodeName(path).size()));
}

// The two flags live in different sets: O_NONBLOCK among the file status flags, read with F_GETFL,
// and FD_CLOEXEC among the descriptor flags, read with F_GETFD.
bool isNonBlockingAndClosedOnExec(int fd)
{
    return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0 && (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

} // namespace

// Qt Test runs the private slots as tests; connectTo stands outside them so that it is not taken
// for one.
class TestLocalStream : public QObject
{
    Q_OBJECT

    // A client connected to server; the server's end is returned.
    static LocalStreamSocket* connectTo(LocalStreamServer& server, const QString& path, LocalStreamSocket& client)
    {
        // The spy has to exist before the connection is made, or the signal could go uncounted.
        QSignalSpy incoming(&server, &LocalStreamServer::newConnection);
        client.connectToServer(path);
        // The client is expected to be connected as soon as connectToServer returns, while the
        // server takes the connection only when the wait runs the event loop. Null means either
        // step failed, so callers check the result first.
        if (client.state() != LocalStreamSocket::State::Connected || !incoming.wait(2000))
            return nullptr;
        return server.nextPendingConnection();
    }

private slots:
    // Qt Test runs this before the test slots, so the default action of SIGPIPE holds during all
    // of them.
    void initTestCase()
    {
        // Were a broken pipe ever raised, it would end this test rather than go unnoticed.
        std::signal(SIGPIPE, SIG_DFL);
    }

    // Both ends write far more than the socket holds at once, at the same time: what the socket
    // does not take waits in the buffer and goes out from the event loop, byte for byte.
    void largeWritesGoOutInPartsAndArriveWhole()
    {
        TestEnvironment env;
        const QString path = env.file(QStringLiteral("s.socket"));
        LocalStreamServer server;
        QVERIFY2(server.listen(path), qPrintable(server.errorString()));
        LocalStreamSocket client;
        LocalStreamSocket* accepted = connectTo(server, path, client);
        QVERIFY(accepted);
        QVERIFY(isNonBlockingAndClosedOnExec(client.socketDescriptor()));
        QVERIFY(isNonBlockingAndClosedOnExec(accepted->socketDescriptor()));

        // 8 MiB is far more than a socket's buffer takes, so the first flush has to leave a
        // remainder.
        const QByteArray payload = randomBytes(8 * 1024 * 1024);
        QByteArray atServer;
        QByteArray echoed;
        qint64 reportedWritten = 0;
        // The server sends back everything as it comes.
        connect(accepted, &LocalStreamSocket::readyRead, this, [&] {
            const QByteArray got = accepted->readAll();
            atServer += got;
            // Writing from within readyRead makes the server fill its own buffer while the client
            // is still sending, so both directions are under load together.
            accepted->write(got);
        });
        connect(&client, &LocalStreamSocket::readyRead, this, [&] { echoed += client.readAll(); });
        // Each signal carries the size of one part, so the parts have to add up to the payload: no
        // byte reported twice or left out.
        connect(&client, &LocalStreamSocket::bytesWritten, this, [&](qint64 written) { reportedWritten += written; });

        // write accepts the whole payload into the buffer, whatever the socket can take at the
        // moment.
        QCOMPARE(client.write(payload), payload.size());
        // flush succeeds although bytes are left over; it returns false when the connection has
        // failed, as the test with the vanished peer shows. The server cannot empty the socket in
        // the meantime, since it reads in this same thread.
        QVERIFY(client.flush());
        // Only part fits into the socket; the call did not wait for the rest.
        QVERIFY(client.bytesToWrite() > 0 && client.bytesToWrite() < payload.size());
        // The wait runs the event loop, which drives both ends until the last echoed byte is back.
        QTRY_COMPARE_WITH_TIMEOUT(echoed.size(), payload.size(), 20000);
        QVERIFY(atServer == payload);
        QVERIFY(echoed == payload);
        QCOMPARE(reportedWritten, payload.size());
        QCOMPARE(client.bytesToWrite(), 0);
    }

    // The peer sends the start of a message and goes: what came stays readable, exactly as sent,
    // after readyRead and then disconnected; nothing more is made of it.
    void peerClosingMidMessageIsACleanDisconnect()
    {
        TestEnvironment env;
        const QString path = env.file(QStringLiteral("s.socket"));
        LocalStreamServer server;
        QVERIFY(server.listen(path));
        // Held by pointer so that the client can be destroyed while the server's end lives on.
        auto client = std::make_unique<LocalStreamSocket>();
        LocalStreamSocket* accepted = connectTo(server, path, *client);
        QVERIFY(accepted);
        QStringList events;
        connect(accepted, &LocalStreamSocket::readyRead, this, [&] { events << QStringLiteral("readyRead"); });
        connect(accepted, &LocalStreamSocket::disconnected, this, [&] { events << QStringLiteral("disconnected"); });

        // A header that announces 100 bytes, and 40 of them.
        const QByteArray half = QByteArray("\x00\x00\x00\x64\x02", 5) + QByteArray(40, 'x');
        // 45 bytes in all: five of header and 40 of content. The header's length is given
        // explicitly because its first byte is a null, at which a plain string would end.
        client->write(half);
        client->disconnectFromServer();
        // disconnectFromServer is done at once here, without the event loop, and the bytes just
        // written must still reach the peer.
        QCOMPARE(client->state(), LocalStreamSocket::State::Unconnected);
        client.reset();

        // The exact list matters: a second readyRead, or disconnected arriving first, would fail
        // the comparison.
        QTRY_COMPARE(events, QStringList({"readyRead", "disconnected"}));
        QCOMPARE(accepted->state(), LocalStreamSocket::State::Unconnected);
        QCOMPARE(accepted->error(), LocalStreamSocket::Error::PeerClosed);
        // The received bytes stay in the buffer after the disconnect, so a reader can still fetch
        // them when the state is already Unconnected.
        QCOMPARE(accepted->bytesAvailable(), half.size());
        QCOMPARE(accepted->readAll(), half);
        QCOMPARE(accepted->read(10), QByteArray());
        // Writing to an unconnected socket is refused with -1 instead of being buffered for a peer
        // that will not come.
        QCOMPARE(accepted->write("more"), -1);
    }

    void writingToAPeerThatHasGoneIsAnErrorNotASignal()
    {
        TestEnvironment env;
        const QString path = env.file(QStringLiteral("s.socket"));
        LocalStreamServer server;
        QVERIFY(server.listen(path));
        LocalStreamSocket client;
        LocalStreamSocket* accepted = connectTo(server, path, client);
        QVERIFY(accepted);
        // Closes the server's end while no events run, so the client still takes itself for
        // connected when it writes.
        delete accepted;

        QSignalSpy failed(&client, &LocalStreamSocket::errorOccurred);
        QSignalSpy disconnected(&client, &LocalStreamSocket::disconnected);
        client.write(QByteArray(1000, 'x'));
        // flush is the point where the system reports the broken connection. Both signals are
        // counted right after it, without an event loop, so they must be emitted from within these
        // calls.
        QVERIFY(!client.flush());
        QCOMPARE(failed.count(), 1);
        QCOMPARE(client.error(), LocalStreamSocket::Error::PeerClosed);
        QCOMPARE(client.errorString(), QStringLiteral("the other end of %1 closed the connection").arg(path));
        QCOMPARE(disconnected.count(), 1);
        QCOMPARE(client.state(), LocalStreamSocket::State::Unconnected);
        // What could not be sent is dropped, so nobody waits for a buffer that will never empty.
        QCOMPARE(client.bytesToWrite(), 0);
    }

    // Without an event loop, as the handheld command and a second copy asking the first work: the
    // waits return as soon as the answer is there, or the peer has gone.
    void blockingWaitsReturnOnTheAnswerOrTheEnd()
    {
        TestEnvironment env;
        const QString path = env.file(QStringLiteral("s.socket"));
        // The peer uses plain system calls in a thread of its own, because nothing in this thread
        // would run events for a server object while the client waits.
        const int listening = boundSocket(path);
        QVERIFY(listening >= 0 && ::listen(listening, 4) == 0);
        // Answers the first request after a moment; the second connection is closed unanswered.
        std::thread peer([listening] {
            for (int connection = 0; connection < 2; ++connection) {
                const int fd = ::accept(listening, nullptr, nullptr);
                if (fd < 0)
                    return;
                char line[16] = {};
                // Reads one byte at a time up to the newline, the end of the stream or 16 bytes.
                // For "activate\n" the loop stops with got at 8, on the newline.
                for (size_t got = 0; got < sizeof line && ::read(fd, line + got, 1) == 1 && line[got] != '\n';)
                    ++got;
                // The pause of 100 ms before the answer makes the client really wait instead of
                // finding the bytes already there.
                if (connection == 0) {
                    ::usleep(100 * 1000);
                    (void)!::write(fd, "ok\n", 3);
                }
                ::close(fd);
            }
        });
        // The guard also runs when a failed check leaves the test early. Without it the thread
        // would be destroyed while still joinable, which ends the whole program.
        const auto joinPeer = qScopeGuard([&] {
            ::shutdown(listening, SHUT_RDWR); // a peer still waiting for a connection gives up
            // Joined before the descriptor is closed, so the thread never calls accept on a number
            // that has been given to something else.
            peer.join();
            ::close(listening);
        });

        LocalStreamSocket answered;
        answered.connectToServer(path);
        QVERIFY(answered.waitForConnected(2000));
        answered.write("activate\n");
        answered.flush();
        // The time is only an upper limit; the answer comes after about 100 ms and the wait has to
        // end then.
        QVERIFY(answered.waitForReadyRead(10000));
        QCOMPARE(answered.readLine(64), QByteArray("ok\n"));

        LocalStreamSocket unanswered;
        unanswered.connectToServer(path);
        QVERIFY(unanswered.waitForConnected(2000));
        unanswered.write("activate\n");
        unanswered.flush();
        QElapsedTimer waited;
        waited.start();
        // The wait returns false because the peer closed, not because time ran out: the limit is
        // 30 seconds and the check below allows less than 10.
        QVERIFY(!unanswered.waitForReadyRead(30000));
        QVERIFY2(waited.elapsed() < 10000, "waited for the time-out although the peer had gone");
        QCOMPARE(unanswered.state(), LocalStreamSocket::State::Unconnected);
    }

    void listenFailuresSayWhatIsWrongAndWhere_data()
    {
        QTest::addColumn<QString>("name");     // inside the test's folder
        QTest::addColumn<QString>("inTheWay"); // "socket", "file" or nothing
        QTest::addColumn<LocalStreamSocket::Error>("error");
        QTest::addColumn<QString>("message");
        // The name alone is longer than 107 bytes, so the path is too long wherever the test's
        // folder lies.
        const QString longName = QString(120, QLatin1Char('n'));
        QTest::newRow("path too long") << longName << QString() << LocalStreamSocket::Error::PathTooLong
                                       << "the path %1 is %3 bytes long, more than the 107 the system allows for a "
                                          "socket";
        QTest::newRow("no such folder") << "missing/s.socket" << QString() << LocalStreamSocket::Error::FolderMissing
                                        << "the folder %2/missing does not exist";
        // A dead socket file counts as an address in use, just like an ordinary file: listen does
        // not clear it away by itself, and the caller decides about removeServer.
        QTest::newRow("a socket file nobody listens on")
            << "s.socket"
            << "socket" << LocalStreamSocket::Error::AddressInUse << "something named %1 is already there";
        QTest::newRow("a file in the way")
            << "s.socket"
            << "file" << LocalStreamSocket::Error::AddressInUse << "something named %1 is already there";
    }
    void listenFailuresSayWhatIsWrongAndWhere()
    {
        QFETCH(QString, name);
        QFETCH(QString, inTheWay);
        QFETCH(LocalStreamSocket::Error, error);
        QFETCH(QString, message);
        TestEnvironment env;
        const QString path = env.file(name);
        // Binding and closing at once leaves a socket file with nobody behind it.
        if (inTheWay == QLatin1String("socket"))
            QVERIFY(::close(boundSocket(path)) == 0);
        else if (inTheWay == QLatin1String("file"))
            QVERIFY(TestEnvironment::writeFile(path, "keep me"));
        LocalStreamServer server;
        QVERIFY(!server.listen(path));
        QVERIFY(!server.isListening());
        QCOMPARE(server.serverError(), error);
        // The markers are filled in here because the test's folder is known only once the
        // environment exists, not when the table is built.
        QCOMPARE(server.errorString(), expected(message, path, env.path()));
        // A failed listen must leave a file that is in the way as it was, neither removed nor
        // overwritten.
        if (inTheWay == QLatin1String("file"))
            QCOMPARE(TestEnvironment::readFile(path), QByteArray("keep me"));
    }

    void connectFailuresSayWhatIsWrongAndWhere_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("there"); // "socket", "file" or nothing
        QTest::addColumn<LocalStreamSocket::Error>("error");
        QTest::addColumn<QString>("message");
        QTest::newRow("path too long") << QString(120, QLatin1Char('n')) << QString()
                                       << LocalStreamSocket::Error::PathTooLong
                                       << "the path %1 is %3 bytes long, more than the 107 the system allows for a "
                                          "socket";
        QTest::newRow("no such folder") << "missing/s.socket" << QString() << LocalStreamSocket::Error::FolderMissing
                                        << "the folder %2/missing does not exist";
        // A missing file, a dead socket file and an ordinary file give the same answer, since they
        // mean the same to a client: no server is there.
        QTest::newRow("no socket file") << "s.socket" << QString() << LocalStreamSocket::Error::NobodyListening
                                        << "nobody is listening on %1";
        QTest::newRow("the socket file of a program that is gone")
            << "s.socket"
            << "socket" << LocalStreamSocket::Error::NobodyListening << "nobody is listening on %1";
        QTest::newRow("a file that is no socket")
            << "s.socket"
            << "file" << LocalStreamSocket::Error::NobodyListening << "nobody is listening on %1";
    }
    void connectFailuresSayWhatIsWrongAndWhere()
    {
        QFETCH(QString, name);
        QFETCH(QString, there);
        QFETCH(LocalStreamSocket::Error, error);
        QFETCH(QString, message);
        TestEnvironment env;
        const QString path = env.file(name);
        if (there == QLatin1String("socket"))
            QVERIFY(::close(boundSocket(path)) == 0);
        else if (there == QLatin1String("file"))
            QVERIFY(TestEnvironment::writeFile(path, ""));
        LocalStreamSocket client;
        // Set up before connecting, because the failure may be reported from within
        // connectToServer.
        QSignalSpy failed(&client, &LocalStreamSocket::errorOccurred);
        client.connectToServer(path);
        // Waiting on an attempt that has already failed returns false and must not report the
        // error again, hence the count of exactly one below.
        QVERIFY(!client.waitForConnected(100));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(client.state(), LocalStreamSocket::State::Unconnected);
        QCOMPARE(client.error(), error);
        QCOMPARE(client.errorString(), expected(message, path, env.path()));
    }

    void noPermissionIsSaidSo()
    {
        // Permission checks do not hold root back, so neither failure would occur.
        if (::geteuid() == 0)
            QSKIP("root may open and make sockets anywhere");
        TestEnvironment env;
        // A folder of its own, so that taking away its permissions leaves the rest of the test's
        // folder usable.
        const QString closed = env.file(QStringLiteral("closed"));
        QVERIFY(QDir().mkpath(closed));
        const QString path = closed + QStringLiteral("/s.socket");
        LocalStreamServer server;
        QVERIFY(server.listen(path));
        // Connecting to a socket file needs write permission on it, which mode 0 takes away even
        // from its owner.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0), 0);
        LocalStreamSocket client;
        client.connectToServer(path);
        QCOMPARE(client.error(), LocalStreamSocket::Error::NoPermission);
        QCOMPARE(client.errorString(), QStringLiteral("there is no permission to open %1").arg(path));

        // 0500 still lets the user list and enter the folder but not create anything in it, so the
        // error is about permission and not about a missing folder. The last line gives write
        // permission back so that the socket file and the folder can be removed.
        QCOMPARE(::chmod(QFile::encodeName(closed).constData(), 0500), 0);
        LocalStreamServer another;
        QVERIFY(!another.listen(closed + QStringLiteral("/t.socket")));
        QCOMPARE(another.serverError(), LocalStreamSocket::Error::NoPermission);
        QCOMPARE(another.errorString(),
                 QStringLiteral("there is no permission to make a socket in the folder %1").arg(closed));
        ::chmod(QFile::encodeName(closed).constData(), 0700);
    }

    // The socket file is this user's alone and goes with the server; one a program that is gone
    // left behind blocks listening until it is removed.
    void socketFileIsPrivateAndGoesWithTheServer()
    {
        TestEnvironment env;
        const QString path = env.file(QStringLiteral("s.socket"));
        // Puts the leftover of a program that is gone at the path; the first listen has to fail on
        // it.
        QVERIFY(::close(boundSocket(path)) == 0);
        LocalStreamServer server;
        QVERIFY(!server.listen(path));
        QVERIFY(LocalStreamServer::removeServer(path));
        QVERIFY2(server.listen(path), qPrintable(server.errorString()));
        struct stat status = {};
        // lstat looks at the entry itself and does not follow a symbolic link, so the type and
        // mode are those of the file at this path.
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &status), 0);
        QVERIFY(S_ISSOCK(status.st_mode));
        // The mask removes the file type bits and keeps the permission bits; 0600 leaves reading
        // and writing to the owner alone.
        QCOMPARE(status.st_mode & 07777, mode_t(0600));
        server.close();
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(LocalStreamServer::removeServer(path)); // nothing there is no failure
    }

    // Builds before these classes spoke through Qt's own local sockets; each side still talks to
    // the other, byte for byte.
    void talksWithQtsLocalSockets()
    {
        // Each block covers one direction, first Qt's server with this client, then this server
        // with Qt's client. The sockets of the first block are gone before the second begins.
        TestEnvironment env;
        const QByteArray payload = randomBytes(1024 * 1024);
        {
            const QString path = env.file(QStringLiteral("qt.socket"));
            QLocalServer qtServer;
            QVERIFY(qtServer.listen(path));
            LocalStreamSocket ours;
            ours.connectToServer(path);
            QVERIFY(ours.waitForConnected(2000));
            // Qt's server takes the connection from the event loop, although the client already
            // counts as connected.
            QTRY_VERIFY(qtServer.hasPendingConnections());
            QLocalSocket* theirs = qtServer.nextPendingConnection();
            ours.write(payload);
            QByteArray got;
            // Connecting the reader after the write loses nothing: no events run between the two,
            // so readyRead cannot have been emitted yet.
            connect(theirs, &QLocalSocket::readyRead, this, [&] { got += theirs->readAll(); });
            QTRY_COMPARE(got.size(), payload.size());
            QVERIFY(got == payload);
            QByteArray answer;
            connect(&ours, &LocalStreamSocket::readyRead, this, [&] { answer += ours.readAll(); });
            theirs->write("answer");
            QTRY_COMPARE(answer, QByteArray("answer"));
            theirs->disconnectFromServer();
            // The client has to notice from its own events that Qt's side closed.
            QTRY_COMPARE(ours.state(), LocalStreamSocket::State::Unconnected);
        }
        {
            const QString path = env.file(QStringLiteral("ours.socket"));
            LocalStreamServer ourServer;
            QVERIFY(ourServer.listen(path));
            QLocalSocket theirs;
            theirs.connectToServer(path);
            QVERIFY(theirs.waitForConnected(2000));
            QTRY_VERIFY(ourServer.hasPendingConnections());
            LocalStreamSocket* ours = ourServer.nextPendingConnection();
            theirs.write(payload);
            QByteArray got;
            connect(ours, &LocalStreamSocket::readyRead, this, [&] { got += ours->readAll(); });
            QTRY_COMPARE(got.size(), payload.size());
            QVERIFY(got == payload);
            QByteArray answer;
            connect(&theirs, &QLocalSocket::readyRead, this, [&] { answer += theirs.readAll(); });
            ours->write("answer");
            // Closing directly after the write must not cut the answer off; Qt's side has to
            // receive all of it and only then end up unconnected.
            ours->disconnectFromServer();
            QTRY_COMPARE(answer, QByteArray("answer"));
            QTRY_COMPARE(theirs.state(), QLocalSocket::UnconnectedState);
        }
    }
};

// No windows are used, so a core application is enough: it supplies the event loop and needs no
// display.
QTEST_GUILESS_MAIN(TestLocalStream)
#include "test_local_stream.moc"
