#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

class QSocketNotifier;
class QTimer;

// Local stream sockets (a socket file in a folder) on the system's own calls and Qt Core alone.
// The programs need only this much of a network library: for the handheld link and for a running
// copy to hear from a second one; leaving the network library out keeps it, and everything it
// pulls in, off the path to the first window.
//
// The descriptors are non-blocking and closed on exec. What cannot be written at once waits in a
// buffer and goes out from the event loop; a peer that has gone shows as a disconnect, never as a
// signal that ends the program. Error texts say in plain words what is wrong and where.

// One end of a connection.
class LocalStreamSocket : public QIODevice
{
    Q_OBJECT
public:
    enum class State
    {
        Unconnected,
        Connecting, // the server's queue is full: trying again
        Connected,
        Closing // what is buffered is still being written
    };
    Q_ENUM(State)
    enum class Error
    {
        None,
        PathTooLong,
        FolderMissing,
        NobodyListening,
        NoPermission,
        AddressInUse,
        PeerClosed,
        Other
    };
    Q_ENUM(Error)

    explicit LocalStreamSocket(QObject* parent = nullptr);
    ~LocalStreamSocket() override;

    // Connects to the socket file at path and opens the device. Connected at once when a server
    // listens there; otherwise errorOccurred() with error() and errorString() says why.
    void connectToServer(const QString& path);
    // Blocks until connected or msecs have passed (a negative msecs waits for ever).
    bool waitForConnected(int msecs = 30000);
    // Sends what is buffered, then closes the connection and emits disconnected().
    void disconnectFromServer();
    // Closes the connection at once; what is buffered is dropped.
    void abort();
    // Writes what the socket takes now, without waiting; true when something was written.
    bool flush();

    // The connection's descriptor, -1 when there is none.
    int socketDescriptor() const { return m_fd; }
    State state() const { return m_state; }
    Error error() const { return m_error; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override;
    bool canReadLine() const override;
    void close() override;
    bool waitForReadyRead(int msecs) override;
    bool waitForBytesWritten(int msecs) override;

signals:
    void connected();
    void disconnected();
    void errorOccurred(LocalStreamSocket::Error error);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 readLineData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    friend class LocalStreamServer;
    // Takes over a connected descriptor (from the server).
    void adopt(int fd);
    // One attempt; false while the server's queue is full and another attempt is due.
    bool tryConnect();
    void startNotifiers();
    void onReadable();
    void onWritable();
    struct ReadResult
    {
        qint64 got = 0;
        bool ended = false; // the peer has closed, or reading failed (systemError)
        int systemError = 0;
    };
    ReadResult readFromSocket();
    // After readFromSocket(): tells of what arrived, then of the end. False when the object has
    // gone or the connection has ended.
    bool deliver(const ReadResult& result);
    // Writes what the socket takes now; -1 on a write error (the connection is then closed).
    qint64 writeToSocket();
    void emitReadyRead();
    void emitBytesWritten(qint64 written);
    void fail(Error error, const QString& text);
    // Closes the descriptor and, when there was a connection, emits disconnected().
    void closeConnection();

    int m_fd = -1;
    State m_state = State::Unconnected;
    Error m_error = Error::None;
    QString m_path;
    QByteArray m_read;
    QByteArray m_write;
    qsizetype m_writeStart = 0; // bytes of m_write already sent
    QSocketNotifier* m_readable = nullptr;
    QSocketNotifier* m_writable = nullptr;
    QTimer* m_retry = nullptr;
    bool m_inReadyRead = false;
    bool m_inBytesWritten = false;
};

// Listens on a socket file that only this user may open, and hands out the connections.
class LocalStreamServer : public QObject
{
    Q_OBJECT
public:
    explicit LocalStreamServer(QObject* parent = nullptr);
    ~LocalStreamServer() override;

    // Makes the socket file at path, open to this user only, and listens on it. Something already
    // at path is never replaced (Error::AddressInUse): a socket file left by a program that is gone
    // is the caller's to remove (removeServer()), once it knows that nobody listens there. Between
    // the file's making and its narrowing to this user, it is as open as the folder it is in.
    bool listen(const QString& path);
    bool isListening() const { return m_fd >= 0; }
    // Stops listening and removes the socket file.
    void close();
    LocalStreamSocket::Error serverError() const { return m_error; }
    // The cause of the last failure, naming the path or its folder.
    QString errorString() const { return m_errorString; }

    bool hasPendingConnections() const { return !m_pending.isEmpty(); }
    // The next accepted connection, a child of this server; nullptr when none waits.
    LocalStreamSocket* nextPendingConnection();

    // Removes the file at path (a socket file left by a program that is gone). False, with errno,
    // when there was one and it could not be removed.
    static bool removeServer(const QString& path);

signals:
    void newConnection();

private:
    void onIncoming();

    int m_fd = -1;
    QString m_path;
    QSocketNotifier* m_notifier = nullptr;
    QList<LocalStreamSocket*> m_pending;
    LocalStreamSocket::Error m_error = LocalStreamSocket::Error::None;
    QString m_errorString;
};
