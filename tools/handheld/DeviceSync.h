#pragma once

#include "LinkProtocol.h"
#include "LinkStream.h"
#include "LocalStream.h"

#include <QString>

class QTextStream;

struct SyncOptions
{
    QString folder;
    QString creatorCode = QStringLiteral("QN27");
    int failAt = 0; // answer this transfer request (from 1) as failed; 0 none
    int dropAt = 0; // break the link in the middle of this transfer request; 0 none
    int waitSeconds = 10;
};

// The device's side of one HotSync: presses the HotSync button, then serves the program's
// transfer requests from the table files in the device folder until the program says it is done.
// Prints one line per transfer to out and what went wrong to err. Once connected it works on the
// socket itself (LinkStream), so tables go between socket and file without extra copies.
class DeviceSync
{
public:
    // A control message as read from the program.
    struct Frame
    {
        LinkProtocol::FrameType type = LinkProtocol::FrameType::Data;
        QByteArray body;
    };
    enum Outcome
    {
        Completed = 0,
        LinkFailed = 1,
        NoProgram = 2
    };

    DeviceSync(SyncOptions options, QTextStream& out, QTextStream& err);
    ~DeviceSync();
    Outcome run();

private:
    enum class Read
    {
        Frame,
        TimedOut,
        Failed
    };
    bool takeOverSocket();
    // Waits until the socket can be read (POLLIN) or written (POLLOUT); false on time-out.
    bool waitFor(short events, int timeoutMs);
    Read readMore(int timeoutMs);
    Read readFrame(Frame& frame, int timeoutMs);
    bool send(LinkProtocol::FrameType type, const QByteArray& body);
    // Writes everything queued; false when the program stops taking it.
    bool flush();
    bool serveToHandheld(const LinkProtocol::Request& request, int number);
    bool serveFromHandheld(const LinkProtocol::Request& request, int number);
    QString refusal(const LinkProtocol::Request& request) const;
    void report(const LinkProtocol::Request& request, qint64 bytes, const QString& result);
    Outcome linkFailed(const QString& error);
    Outcome noProgram();
    // A HotSync the program ended without a single transfer: says why that may be.
    void nothingRequested();

    SyncOptions m_options;
    QTextStream& m_out;
    QTextStream& m_err;
    LocalStreamSocket m_socket; // only to connect
    int m_fd = -1;              // the connection, taken over from m_socket
    LinkStream::FrameInput m_input;
    LinkStream::FrameOutput m_output;
    QString m_readError;
};
