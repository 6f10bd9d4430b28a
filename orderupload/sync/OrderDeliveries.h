#pragma once

#include "Outbox.h"

#include <QObject>
#include <QSet>
#include <QStringList>

class Clock;
class DeliveryMethod;
class OrderSyncView;
class SyncLog;
struct UploadSettings;

// Runs the deliveries the outbox holds: the new order file's during its HotSync, and every waiting
// one again at start-up, after each HotSync and on demand. Uses the settings as they stand at each
// try; a method switched off since is dropped from the outbox. One file's deliveries never run
// twice at once: while a run is going on, another waits for it.
class OrderDeliveries : public QObject
{
    Q_OBJECT
public:
    struct Outcome
    {
        QStringList failedSteps;    // what failed, for the outcome line
        QStringList failedMessages; // the boxes the HotSync's end shows
    };

    OrderDeliveries(QString dataFolder, QList<DeliveryMethod*> methods, const UploadSettings& settings,
                    const Clock& clock, OrderSyncView& view, QObject* parent = nullptr);

    // The keys of the methods that are on: what a new order file is due.
    QStringList dueMethods() const;
    // Delivers the order file of a HotSync into that HotSync's entry, in the methods' order.
    Outcome deliverNew(const QString& orderFile, SyncLog& log);
    // Tries every waiting order file again, each in a sync log entry of its own, except those
    // named; false when something still waits afterwards.
    bool sendWaiting(const QSet<QString>& except = {});
    // After a HotSync, once its handler has returned (so that a HotSync can begin meanwhile): what
    // waits from before. The files HotSyncs have just tried are not tried again at once.
    void sendWaitingAfterHotSync();
    bool isBusy() const { return m_busy; }

    // "Waiting to be sent: 2 order files (e-mail 1, FTP 2)"; empty when nothing waits.
    QString waitingText();

signals:
    void waitingChanged();

private:
    DeliveryMethod* method(const QString& key) const;
    // Runs the waiting deliveries of one entry; true when none is left.
    bool deliverEntry(OutboxEntry& entry, SyncLog& log, Outcome* outcome);

    Outbox m_outbox;
    QList<DeliveryMethod*> m_methods;
    const UploadSettings& m_settings;
    const Clock& m_clock;
    OrderSyncView& m_view;
    QString m_dataFolder;
    bool m_busy = false;
    bool m_retryScheduled = false;
    QSet<QString> m_triedInHotSync;
};
