#include "TableFiles.h"

namespace TableFiles {

QStringList handheldTables()
{
    return {partsTable(), alternatePartsTable(), customersTable(), ordersTable(), userInfoTable()};
}

QString onHandheld(const QString& table)
{
    return table.toUpper() + QStringLiteral(".mdb");
}

QString empty(const QString& file)
{
    return emptyFolder() + QLatin1Char('/') + file;
}

QStringList installed()
{
    // The tables themselves, and the empty ones that builds start from and Quennet sends back.
    return {parts(),      alternateParts(), customers(), empty(parts()), empty(alternateParts()), empty(customers()),
            emptyOrders()};
}

} // namespace TableFiles
