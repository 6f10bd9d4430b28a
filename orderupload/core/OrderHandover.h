#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class MessageBoxes;
class SyncLog;

// What one HotSync's order build gives the sync sequence.
struct OrderBuild
{
    enum Outcome
    {
        Failed,    // no order file, nothing may be sent: the handheld keeps every order line
        Written,   // the order file holds the new order lines
        NothingNew // every order line is in an earlier order file: no file, the table still goes back
    };
    Outcome outcome = Failed;
    // The order table that replaces the handheld's, relative to the application folder.
    QString tableToSend;
    // Order lines without a purchase order number that stay on the handheld.
    int keptLines = 0;
    // Lines the order file holds.
    int linesWritten = 0;
};

// What a HotSync hands over to the order build.
struct OrderHandoverRequest
{
    QString orderFilePath;
    QString deviceName;     // the handheld the lines come from
    QStringList deliveries; // the delivery methods (keys) the order file is due, as the settings stand
    QString messageIdDomain;
    // Told how far the order file's build has gone (OrderFileBuilder::setProgress), on the build's thread.
    std::function<void(qint64 done, qint64 total)> progress = {};
};

// The hand-over of the order lines received from a handheld, so that every line reaches exactly
// one order file whatever step of a HotSync fails or wherever the program is killed: the lines an
// earlier order file already carries are left out (DeliveredOrderLines), the order file is written
// and synced without a name, the table that replaces the handheld's order table is prepared
// (UnsentOrderLines), the lines the order file carries are recorded for this handheld and its
// deliveries put in the outbox; only then does the order file take its name.
class OrderHandover
{
public:
    // The durable steps of a build, in order; a test can stop the program after any of them.
    enum class Step
    {
        OrderFileWritten,
        TableToSendWritten,
        LinesRecorded,
        DeliveriesWaiting,
        OrderFilePublished,
        RecordMarked
    };

    OrderHandover(QString workPath, MessageBoxes& boxes);

    // BuildOrderList2 and what must follow it before anything is sent back. A published order
    // file is never removed again.
    OrderBuild build(const OrderHandoverRequest& request, SyncLog& log) { return build(request, log, m_boxes); }
    // The same, its boxes shown through boxes (which may keep them for later).
    OrderBuild build(const OrderHandoverRequest& request, SyncLog& log, MessageBoxes& boxes);
    // The handheld has applied the table sent back.
    void confirmed(const QString& deviceName, SyncLog& log);
    // At start-up: drops what a build that never published its order file left behind.
    bool tidy(QString* error = nullptr);

    void setStepObserver(std::function<void(Step)> observer) { m_observer = std::move(observer); }

private:
    void reached(Step step)
    {
        if (m_observer)
            m_observer(step);
    }

    QString m_workPath;
    MessageBoxes& m_boxes;
    std::function<void(Step)> m_observer;
};
