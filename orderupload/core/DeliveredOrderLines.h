#pragma once

#include <QString>

// The order lines an order file carries while the handheld may still hold them: from the moment
// the order file is written until the handheld confirms the order table sent back to it. When
// that table does not arrive (the handheld refused it, or the link broke, maybe after the
// handheld had already applied it), the next HotSync receives the same lines again; they must
// not reach a second order file, and no line may be lost.
//
// The record is a table file beside the received ones ("Delivered/ORDER.MDB", same columns as
// the order table). A line is the whole row, every column compared by its stored value. The
// next HotSync leaves the recorded lines out only when the order table received holds every one
// of them: then the table sent back cannot have been applied (it removed them all). Otherwise
// it was applied, and the record is dropped. Lines the salesperson edited in between count as
// new lines.
class DeliveredOrderLines
{
public:
    explicit DeliveredOrderLines(QString workPath);

    static QString recordTable() { return QStringLiteral("Delivered/ORDER.MDB"); }

    // Takes the recorded lines out of the received order table (order.mdb) when it still holds
    // them all. Returns how many were taken out, or -1 with errorString() when the record cannot
    // be read. A received table that cannot be opened is left to the order file builder to report.
    int leaveOut();

    // Records the lines that leave the handheld with the table sent back: the received order
    // table less the lines of keptTable (relative to the application folder, empty when none
    // stays on the handheld), and the lines leaveOut() took out. False with errorString() when
    // that cannot be written.
    bool remember(const QString& keptTable, bool withLinesLeftOut);

    // The handheld has confirmed the table sent back: nothing recorded is on it any more.
    bool forget();

    QString errorString() const { return m_error; }

private:
    bool fail(const QString& error);
    int unreadable(const QString& error);
    QString path(const QString& name) const;

    QString m_workPath;
    QString m_error;
};
