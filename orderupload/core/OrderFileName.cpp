/*
 * Builds names in layers: path() and shown() both extend fileName() and differ only in how the
 * folder is put in front.
 */
#include "OrderFileName.h"

#include "FolderPaths.h"

namespace OrderFileName {

QString userPrefix(const QString& loginName)
{
    return loginName + QLatin1Char('-');
}

QString fileName(const QString& userPrefix, qint64 index)
{
    return userPrefix + QString::number(index) + QStringLiteral(".txt");
}

QString path(const QString& outPath, const QString& userPrefix, qint64 index)
{
    return FolderPaths::join(outPath, fileName(userPrefix, index));
}

QString shown(const QString& outPath, const QString& userPrefix, qint64 index)
{
    // Adds no separator: "out/" with "sales1-" and 42 gives "out/sales1-42.txt".
    return outPath + fileName(userPrefix, index);
}

} // namespace OrderFileName
