#pragma once

#include "LinkAddress.h"
#include "LinkProtocol.h"
#include "SyncControl.h"

#include <QList>
#include <QPointer>

class DeviceLink;
class LocalStreamServer;

// The sync control of this system: while enabled it waits for the handheld on the handheld link
// (a local socket in the runtime folder that only this user can open) and runs one HotSync at a
// time; a second device meanwhile is refused.
//
// Notifications are queued and raised from the event loop, one at a time and never while a
// handler of this control still runs, also when that handler waits in a nested event loop. The
// HotSync ends (kind 2) once a handler returns with no request outstanding, or after a broken
// link has failed the outstanding requests; the device is released only after kind 2 was handled.
class LocalSyncControl : public SyncControl
{
    Q_OBJECT
public:
    explicit LocalSyncControl(QObject* parent = nullptr);
    ~LocalSyncControl() override;

    bool isEnabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override;
    QString creatorCode() const override { return m_creatorCode; }
    QString deviceName() const override { return m_deviceName; }
    void holdHotSync() override { ++m_holds; }
    void releaseHotSync() override;
    void transferToHandheld(const QString& tableFilePath, const QString& creatorCode, const QString& dataAccessLibrary,
                            qint32 reserved, quint8 majorVersion, quint8 minorVersion) override;
    void transferFromHandheld(const QString& tableFilePath, const QString& creatorCode,
                              const QString& dataAccessLibrary, qint32 reserved, quint8 majorVersion,
                              quint8 minorVersion) override;

    // How long the device may stay silent while the program waits for it.
    void setRequestTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    bool isListening() const;
    bool isHotSyncRunning() const { return m_phase != Phase::Idle; }
    // Why the last transfer, the link or listening failed.
    QString errorString() const { return m_error; }

    static QString dataAccessLibrary() { return QStringLiteral("SDDI_PalmDB.dll"); }

private:
    enum class Phase
    {
        Idle,
        Running,
        Ending
    };
    struct Event
    {
        qint32 kind;
        qint32 result;
    };
    struct Pending
    {
        LinkProtocol::Request request;
        QString path;
    };

    void request(bool toHandheld, const QString& path, const QString& creatorCode, const QString& library,
                 qint32 reserved, quint8 major, quint8 minor);
    void startNextTransfer();
    void failRequest(const QString& error);
    void acceptConnections();
    void onHello(const QString& creatorCode, const QString& deviceName);
    void onTransferFinished(bool ok, const QString& error);
    void onLinkBroken(const QString& error);
    void queueEvent(qint32 kind, qint32 result);
    void scheduleDelivery();
    void deliverNext();
    void endIfIdle();

    bool m_enabled = false;
    LinkAddress m_address;
    LocalStreamServer* m_server = nullptr;
    QPointer<DeviceLink> m_link;
    int m_timeoutMs = 30000;
    Phase m_phase = Phase::Idle;
    QString m_creatorCode;
    QString m_deviceName;
    QString m_error;
    QList<Pending> m_pending; // the first one runs on the link
    quint32 m_nextId = 1;
    QList<Event> m_events;
    bool m_inHandler = false;
    int m_holds = 0; // the program still works on the HotSync outside a handler
    bool m_deliveryScheduled = false;
};
