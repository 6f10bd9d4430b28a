#pragma once

#include <QString>
#include <QStringList>

// The table files of both programs and of the handheld, and where they lie in the application
// (or data) folder. Each name is defined here once; every other place asks for it.
//
// Names in a folder are looked up without regard to case (FolderPaths::resolve), so "PARTS.mdb"
// and "PARTS.MDB" name one file. The spelling here is the one a file gets when it is made.
namespace TableFiles {

// The handheld's tables, by the names the handheld knows them.
inline QString partsTable()
{
    return QStringLiteral("PARTS");
}
inline QString alternatePartsTable()
{
    return QStringLiteral("ALT_PART");
}
inline QString customersTable()
{
    return QStringLiteral("CUSTOMER");
}
inline QString ordersTable()
{
    return QStringLiteral("ORDER");
}
inline QString userInfoTable()
{
    return QStringLiteral("USERINFO");
}
// All five, in the order the handheld command lists them.
QStringList handheldTables();
// The file that holds a handheld table on the handheld: "<TABLE>.mdb".
QString onHandheld(const QString& table);

// The table files in the application folder. Pellory builds the first three and sends them;
// Quennet receives the customer, order and user tables.
inline QString parts()
{
    return QStringLiteral("PARTS.mdb");
}
inline QString alternateParts()
{
    return QStringLiteral("ALT_PART.mdb");
}
inline QString customers()
{
    return QStringLiteral("CUSTOMER.mdb");
}
inline QString orders()
{
    return QStringLiteral("ORDER.MDB");
}
inline QString userInfo()
{
    return QStringLiteral("USERINFO.MDB");
}

// The spellings the programs' messages have always given the same files: a table asked for or
// sent over the link in capitals ("ORDER.MDB"), one Quennet opens to read in small letters
// ("order.mdb").
inline QString forTransfer(const QString& file)
{
    return file.toUpper();
}
inline QString forReading(const QString& file)
{
    return file.toLower();
}

// The installed empty tables: what Pellory's builds start from, and the order table Quennet sends
// back to empty the handheld's.
inline QString emptyFolder()
{
    return QStringLiteral("Empty");
}
QString empty(const QString& file); // "Empty/<file>"
inline QString emptyOrders()
{
    return empty(orders());
}

// Quennet's records in the data folder: the order lines that stay on the handheld, sent back in
// place of the empty order table, and the lines each handheld's order files carry.
inline QString unsentFolder()
{
    return QStringLiteral("Unsent");
}
inline QString unsentOrders()
{
    return unsentFolder() + QLatin1Char('/') + orders();
}
inline QString deliveredFolder()
{
    return QStringLiteral("Delivered");
}
// The one record of an earlier version, before each handheld had its own.
inline QString formerDeliveredOrders()
{
    return deliveredFolder() + QLatin1Char('/') + orders();
}

// What an installation ships and a new data folder is filled from, relative to the folder.
QStringList installed();

} // namespace TableFiles
