#pragma once

#include "LinkProtocol.h"

#include <QFile>
#include <QObject>
#include <QTemporaryFile>
#include <QTimer>

#include <memory>

class QLocalSocket;

// The program's end of one device's connection: greets the device, runs one transfer at a time
// and reports how it ended. Anything the device sends out of turn, too large or malformed, and
// silence while the program waits for it, breaks the link; a transfer never outlives its link.
class DeviceLink : public QObject
{
    Q_OBJECT
public:
    DeviceLink(QLocalSocket* socket, int timeoutMs, QObject* parent = nullptr);
    ~DeviceLink() override;

    // Tells a device that another HotSync is running and lets it go.
    static void refuse(QLocalSocket* socket);

    void welcome();
    // Starts one transfer. A table to the handheld is read from path; one from the handheld is
    // written beside path and renamed over it only when complete. False (nothing sent) with error
    // when the file to send cannot be read.
    bool startTransfer(const LinkProtocol::Request& request, const QString& path, QString& error);
    // Tells the device that the HotSync is over and closes the link once that is sent.
    void finish();
    bool isBroken() const { return m_state == State::Closed; }

signals:
    void helloReceived(const QString& creatorCode);
    void transferFinished(bool ok, const QString& error);
    void broken(const QString& error);
    void sendProgress(qint64 sent, qint64 total);

private:
    enum class State
    {
        AwaitingHello,
        Ready,
        Closed
    };
    void readFrames();
    void handleFrame(const LinkProtocol::Frame& frame);
    void handleResult(const QByteArray& body);
    void handleData(const QByteArray& body);
    void completeTransfer(bool ok, const QString& error);
    void pumpOutgoing();
    void fail(const QString& error);
    void activity();
    bool takeSnapshot(const QString& path, QString& error);
    bool commitIncoming(QString& error);
    bool transferActive() const { return m_transfer.id != 0; }

    QLocalSocket* m_socket;
    QTimer m_timer;
    State m_state = State::AwaitingHello;
    LinkProtocol::FrameReader m_reader;
    LinkProtocol::Request m_transfer; // id 0 when no transfer runs
    QString m_path;
    LinkProtocol::Frame m_frame; // kept, so its buffer serves every chunk
    QByteArray m_chunk;          // the buffer for outgoing chunks
    // A private copy of the table being sent, taken when it is asked for: the program may rewrite
    // the table file (a build by hand) while the copy is still on its way. A new file per transfer:
    // reopening the last one would keep its bytes beyond the new table's end.
    std::unique_ptr<QTemporaryFile> m_outgoing;
    qint64 m_outgoingLeft = 0;
    // A table from the handheld is written beside its file and takes the file's name only when it
    // is complete and opens as a table file: a damaged table never replaces a good one.
    std::unique_ptr<QTemporaryFile> m_incoming;
    bool m_resultSeen = false;
    qint64 m_incomingLeft = 0;
    QString m_incomingError;
};
