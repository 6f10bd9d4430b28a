#pragma once

#include <QString>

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
};

// The hand-over of the order lines received from the handheld, so that every line reaches
// exactly one order file whatever step of a HotSync fails: the lines an earlier order file
// already carries are left out (DeliveredOrderLines), the order file is written from the rest,
// the table that replaces the handheld's order table is prepared (UnsentOrderLines), and the
// lines leaving the handheld with it are remembered until the handheld confirms it.
class OrderHandover
{
public:
    OrderHandover(QString workPath, MessageBoxes& boxes);

    // BuildOrderList2 and what must follow it before anything is sent back. On a failure after
    // the order file was written, the file is removed again: the handheld keeps the lines, and
    // the next HotSync delivers them.
    OrderBuild build(const QString& orderFilePath, SyncLog& log);
    // The handheld has applied the table sent back.
    void confirmed(SyncLog& log);

    static QString leftOutLogLine(int count);
    static QString nothingNewLogLine();

private:
    QString m_workPath;
    MessageBoxes& m_boxes;
};
