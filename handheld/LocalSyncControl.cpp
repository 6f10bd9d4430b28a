/*
 * Runs one HotSync at a time over a single device link and turns its course into queued
 * notifications. Requests wait in m_pending, whose first entry is the one on the link; outcomes go
 * into m_events, from which deliverNext raises one per turn of the event loop. The phase goes from
 * Idle to Running at the device's hello, to Ending when endIfIdle finds no work left, and back to
 * Idle once the end notification was handled. endIfIdle is tried after the last queued event, a
 * released hold and a broken link.
 */
#include "LocalSyncControl.h"

#include "DeviceLink.h"
#include "FolderPaths.h"
#include "LocalStream.h"

#include <QFileInfo>

using namespace LinkProtocol;

LocalSyncControl::LocalSyncControl(QObject* parent) : SyncControl(parent) {}

LocalSyncControl::~LocalSyncControl()
{
    // The link is a child and is deleted only in the QObject destructor. With its connections cut
    // now, none of its signals can call into this object while the members are being taken down.
    if (m_link)
        m_link->disconnect(this);
}

void LocalSyncControl::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled) {
        // A HotSync in progress runs to its end; only new devices are turned away.
        delete m_server;
        m_server = nullptr;
        m_address.release();
        return;
    }
    if (m_server)
        return;
    const QString path = socketPath();
    if (!m_address.claim(path)) {
        m_error = m_address.errorString();
        qWarning("%s", qPrintable(m_error));
        return;
    }
    m_server = new LocalStreamServer(this);
    if (!m_server->listen(path)) {
        // The message is built from the server object, so this must come before the delete.
        m_error = LinkAddress::listenFailure(path, *m_server);
        qWarning("%s", qPrintable(m_error));
        delete m_server; // so that enabling again tries again
        m_server = nullptr;
        m_address.release();
        return;
    }
    connect(m_server, &LocalStreamServer::newConnection, this, &LocalSyncControl::acceptConnections);
}

bool LocalSyncControl::isListening() const
{
    return m_server && m_server->isListening();
}

void LocalSyncControl::transferToHandheld(const QString& tableFilePath, const QString& creatorCode,
                                          const QString& dataAccessLibrary, qint32 reserved, quint8 majorVersion,
                                          quint8 minorVersion)
{
    request(true, tableFilePath, creatorCode, dataAccessLibrary, reserved, majorVersion, minorVersion);
}

void LocalSyncControl::transferFromHandheld(const QString& tableFilePath, const QString& creatorCode,
                                            const QString& dataAccessLibrary, qint32 reserved, quint8 majorVersion,
                                            quint8 minorVersion)
{
    request(false, tableFilePath, creatorCode, dataAccessLibrary, reserved, majorVersion, minorVersion);
}

void LocalSyncControl::request(bool toHandheld, const QString& path, const QString& creatorCode, const QString& library,
                               qint32 reserved, quint8 major, quint8 minor)
{
    // The table's name is the file name up to its first dot, in capitals: Items.db gives ITEMS.
    // Each refusal below still queues a kind 3 with result 0, so the caller gets its answer as a
    // notification, not from within this call.
    const QString table = QFileInfo(path).baseName().toUpper();
    if (library.compare(dataAccessLibrary(), Qt::CaseInsensitive) != 0)
        return failRequest(
            QStringLiteral("Transferring %1 failed: unknown data-access library \"%2\"").arg(path, library));
    if (!isValidTableName(table))
        return failRequest(QStringLiteral("Transferring %1 failed: the file name names no table").arg(path));
    if (m_phase != Phase::Running || !m_link || m_link->isBroken())
        return failRequest(QStringLiteral("Transferring %1 failed: no HotSync is in progress").arg(path));

    Pending pending;
    pending.request.id = m_nextId++;
    pending.request.toHandheld = toHandheld;
    pending.request.table = table;
    pending.request.creatorCode = creatorCode;
    pending.request.dataAccessLibrary = library;
    pending.request.reserved = reserved;
    pending.request.majorVersion = major;
    pending.request.minorVersion = minor;
    pending.path = FolderPaths::resolve(path);
    m_pending.append(pending);
    // A size of 1 means the link was free. Otherwise the request waits until onTransferFinished
    // gets to it.
    if (m_pending.size() == 1)
        startNextTransfer();
}

void LocalSyncControl::startNextTransfer()
{
    // A request that cannot start is answered as failed and the next one is tried, so it does not
    // block the queue. Call this only when the first entry is not already on the link.
    while (!m_pending.isEmpty() && m_link) {
        QString error;
        if (m_link->startTransfer(m_pending.first().request, m_pending.first().path, error))
            return;
        m_pending.removeFirst();
        failRequest(error);
    }
}

void LocalSyncControl::failRequest(const QString& error)
{
    m_error = error;
    queueEvent(TransferFinished, 0);
}

void LocalSyncControl::acceptConnections()
{
    while (m_server && m_server->hasPendingConnections()) {
        LocalStreamSocket* socket = m_server->nextPendingConnection();
        // Both tests are needed. After a broken link m_link is null while the old HotSync's end
        // may still wait for delivery; before the hello the phase is still Idle while m_link
        // already holds a device.
        if (m_link || m_phase != Phase::Idle) {
            DeviceLink::refuse(socket);
            continue;
        }
        m_link = new DeviceLink(socket, m_timeoutMs, this);
        connect(m_link, &DeviceLink::helloReceived, this, &LocalSyncControl::onHello);
        connect(m_link, &DeviceLink::transferFinished, this, &LocalSyncControl::onTransferFinished);
        connect(m_link, &DeviceLink::broken, this, &LocalSyncControl::onLinkBroken);
        connect(m_link, &DeviceLink::sendProgress, this, &SyncControl::transferProgress);
    }
}

void LocalSyncControl::onHello(const QString& creatorCode, const QString& deviceName)
{
    // Stored before the start event is queued, because a handler of kind 1 reads the creator code
    // to tell whether the HotSync concerns it.
    m_creatorCode = creatorCode;
    m_deviceName = deviceName;
    m_phase = Phase::Running;
    m_link->welcome();
    queueEvent(HotSyncStart, 0);
}

void LocalSyncControl::onTransferFinished(bool ok, const QString& error)
{
    if (m_pending.isEmpty())
        return;
    m_pending.removeFirst();
    if (!ok) {
        m_error = error;
        // Why a table was refused (a damaged or crafted file from the handheld) goes to the log of
        // the program's run; the HotSync's own entry records the failed transfer.
        qWarning("%s", qPrintable(error));
    }
    // This only queues the answer, so the next transfer may already be on the link when the
    // program hears of this one.
    queueEvent(TransferFinished, ok ? 1 : 0);
    startNextTransfer();
}

void LocalSyncControl::onLinkBroken(const QString& error)
{
    m_error = error;
    if (m_link) {
        // The link itself is emitting the signal that led here, so it is deleted later, from the
        // event loop.
        m_link->disconnect(this);
        m_link->deleteLater();
        m_link = nullptr;
    }
    // Every outstanding request still gets its one answer, then the HotSync ends.
    for (qsizetype i = 0; i < m_pending.size(); ++i)
        queueEvent(TransferFinished, 0);
    m_pending.clear();
    // With answers queued this does nothing yet; deliverNext comes back to it after the last one.
    // A link that broke before its hello leaves the phase Idle and raises no notification.
    endIfIdle();
}

void LocalSyncControl::queueEvent(qint32 kind, qint32 result)
{
    m_events.append({kind, result});
    scheduleDelivery();
}

void LocalSyncControl::scheduleDelivery()
{
    // At most one delivery is posted at a time. While a handler runs none is posted, as
    // deliverNext looks at the queue again when the handler returns.
    if (m_deliveryScheduled || m_inHandler)
        return;
    m_deliveryScheduled = true;
    QMetaObject::invokeMethod(this, &LocalSyncControl::deliverNext, Qt::QueuedConnection);
}

void LocalSyncControl::deliverNext()
{
    m_deliveryScheduled = false;
    if (m_inHandler || m_events.isEmpty())
        return;
    const Event event = m_events.takeFirst();
    // A handler may delete this control, so no member may be touched after the emit until alive
    // was checked.
    QPointer<LocalSyncControl> alive(this);
    m_inHandler = true;
    emit notification(event.kind, event.result);
    if (!alive)
        return;
    m_inHandler = false;
    if (event.kind == HotSyncEnd) {
        m_phase = Phase::Idle;
        // Only now may the device go: whatever the end handler wrote is done.
        if (m_link) {
            m_link->disconnect(this);
            m_link->finish();
            m_link = nullptr;
        }
    }
    if (!m_events.isEmpty())
        scheduleDelivery();
    else
        endIfIdle();
}

void LocalSyncControl::releaseHotSync()
{
    // A release without a hold is ignored; a negative count would cancel out a later hold.
    if (m_holds > 0)
        --m_holds;
    endIfIdle();
}

void LocalSyncControl::endIfIdle()
{
    if (m_phase != Phase::Running || m_inHandler || m_holds > 0 || !m_events.isEmpty() || !m_pending.isEmpty())
        return;
    // Leaving Running before the event is queued makes the end come once and makes request()
    // refuse whatever is asked for from here on.
    m_phase = Phase::Ending;
    queueEvent(HotSyncEnd, 0);
}
