#pragma once

#include "TableFiles.h"

#include <QString>
#include <QStringList>

// The order lines an order file carries while the handheld they came from may still hold them:
// from before the order file takes its name until that handheld confirms the order table sent
// back. When that table does not arrive (the handheld refused it, or the link broke, maybe after
// the handheld had already applied it), the next HotSync of that handheld receives the same lines
// again; they must not reach a second order file, and no line may be lost.
//
// Each handheld has its own records ("Delivered/<device>/"), so one handheld's HotSync never
// touches another's. A record is a table file per order file, same columns as the order table,
// naming its order file. It is written before the order file takes its name ("pending") and
// marked published after; a pending record whose order file never appeared is dropped, so a crash
// between the two never leaves lines out that no order file carries.
//
// A line is the whole row, every column compared by its stored value (of a record kept from
// before the order table's layout changed, the columns both layouts have). A HotSync leaves a record's
// lines out only when the order table received holds every one of them: then the table sent back
// cannot have been applied (it removed them all). Otherwise it was applied, and the record is
// dropped. Lines the salesperson edited in between count as new lines.
class DeliveredOrderLines
{
public:
    DeliveredOrderLines(QString dataFolder, QString deviceName);

    static QString folderName() { return TableFiles::deliveredFolder(); }
    // What an earlier build kept for all handhelds in one record; taken over by the first
    // handheld that syncs.
    static QString formerRecord() { return TableFiles::formerDeliveredOrders(); }

    // Drops the pending records whose order file does not exist, and marks published those whose
    // order file does, for every handheld. Lines of the dropped ones are still on their handheld.
    static bool tidyAll(const QString& dataFolder, QString* error = nullptr);

    // Takes the recorded lines out of the received order table when it still holds them all,
    // record by record. Returns how many were taken out, or -1 with errorString() when a record
    // or the received table cannot be read: then nothing may be built from it.
    int leaveOut(const QString& receivedTable);

    // Records, as pending, the lines of the received table that orderFile carries (carriedLines
    // with the customer table attached as "customers"). False with errorString() when that cannot
    // be written durably.
    bool record(const QString& orderFile, const QString& receivedTable, const QString& customerTable);
    // The order file has taken its name.
    bool markPublished(const QString& orderFile);
    // Drops orderFile's record again (its order file never took its name).
    bool dropRecord(const QString& orderFile);

    // The handheld has confirmed the table sent back: nothing recorded is on it any more.
    bool forget();

    // The record files of this handheld, published ones, in the order they were written.
    QStringList records() const;
    QString errorString() const { return m_error; }

private:
    bool fail(const QString& error);
    int unreadable(const QString& error);
    QString recordPath(const QString& orderFile, bool pending) const;
    bool takeOverFormerRecord();

    QString m_dataFolder;
    QString m_folder;
    QString m_error;
};
