#pragma once

#include "TableFiles.h"

#include <QString>

// The order lines received from the handheld that the order file does not carry: those of
// customers without a purchase order number (including lines with no customer at all). Instead of
// emptying the handheld's order table, the HotSync sends these lines back, so that an order the
// salesperson has not finished yet is never wiped out.
class UnsentOrderLines
{
public:
    explicit UnsentOrderLines(QString workPath);

    // The order table to send back to the handheld, relative to the application folder.
    static QString emptyTable() { return TableFiles::emptyOrders(); }
    static QString unsentTable() { return TableFiles::unsentOrders(); }

    // Reads customer.mdb and order.mdb and, when some lines are not for the order file, writes them
    // to unsentTable(): a copy of the received order table less the lines the order file carries.
    // Returns how many lines stay on the
    // handheld, or -1 with errorString() when that cannot be worked out or written.
    int prepare();

    // The table to send back after prepare(): emptyTable() when nothing stays, else unsentTable().
    QString tableToSend() const { return m_kept > 0 ? unsentTable() : emptyTable(); }
    QString errorString() const { return m_error; }

private:
    int fail(const QString& error);

    QString m_workPath;
    int m_kept = 0;
    QString m_error;
};
