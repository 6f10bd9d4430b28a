#pragma once

#include "LinkProtocol.h"
#include "LinkStream.h"

#include <QObject>
#include <QTimer>

class LocalStreamSocket;
class QSocketNotifier;

// The program's end of one device's connection: greets the device, runs one transfer at a time
// and reports how it ended. Anything the device sends out of turn, too large or malformed, and
// silence while the program waits for it, breaks the link; a transfer never outlives its link.
//
// The link works on the connection's socket itself (LinkStream): a table goes from its file into
// the socket and from the socket into its file without passing through a socket object's buffers.
class DeviceLink : public QObject
{
    Q_OBJECT
public:
    // Takes the connection over from socket, which is deleted.
    DeviceLink(LocalStreamSocket* socket, int timeoutMs, QObject* parent = nullptr);
    ~DeviceLink() override;

    // Tells a device that another HotSync is running and lets it go.
    static void refuse(LocalStreamSocket* socket);

    void welcome();
    // Starts one transfer. A table to the handheld is read from the file at path as it is when
    // asked for: the file is opened now, and a table rebuilt meanwhile takes the name by a rename
    // that leaves the open file as it was. One from the handheld is written beside path and
    // renamed over it only when complete and a table file. False (nothing sent) with error when
    // the file to send cannot be read.
    bool startTransfer(const LinkProtocol::Request& request, const QString& path, QString& error);
    // Tells the device that the HotSync is over and closes the link once that is sent.
    void finish();
    bool isBroken() const { return m_state == State::Closed || m_state == State::Closing; }

signals:
    void helloReceived(const QString& creatorCode, const QString& deviceName);
    void transferFinished(bool ok, const QString& error);
    void broken(const QString& error);
    void sendProgress(qint64 sent, qint64 total);

private:
    enum class State
    {
        AwaitingHello,
        Ready,
        Closing, // Done is on its way
        Closed
    };
    void onReadable();
    void flushOutput();
    bool takeInput();
    void handleControl(LinkProtocol::FrameType type, QByteArrayView body);
    void handleResult(QByteArrayView body);
    void handleData(QByteArrayView piece);
    // A table from the handheld, complete, on its way into place.
    struct IncomingCommit
    {
        int incoming = -1;
        QString incomingPath;
        QString path;
        QString error; // empty when it took its place
    };
    void finishIncoming();
    // Checks the table that arrived and renames it over its file, or removes it; off the link's thread.
    static void commitIncoming(IncomingCommit& commit);
    void discardIncoming();
    // Closes a table file on its way in and removes it, unless it took its place (path empty).
    static void removeIncoming(int incoming, const QString& incomingPath);
    void closeOutgoing();
    void completeTransfer(bool ok, const QString& error);
    void fail(const QString& error);
    void activity();
    void closeSocket();
    bool transferActive() const { return m_transfer.id != 0; }

    int m_socket = -1;
    QSocketNotifier* m_readable = nullptr;
    QSocketNotifier* m_writable = nullptr;
    QTimer m_timer;
    State m_state = State::AwaitingHello;
    LinkStream::FrameInput m_input;
    LinkStream::FrameOutput m_output;
    LinkProtocol::Request m_transfer; // id 0 when no transfer runs
    QString m_path;
    int m_outgoing = -1; // the table on its way to the handheld
    // A table from the handheld is written to a file beside its own and takes the file's name only
    // when it is complete and opens as a table file: a damaged table never replaces a good one.
    int m_incoming = -1;
    QString m_incomingPath;
    bool m_resultSeen = false;
    qint64 m_incomingLeft = 0;
    QString m_incomingError;
};
