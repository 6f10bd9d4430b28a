/*
 * Joins each export's fixed file name to its folder, afresh at every call.
 */
#include "ExportFolders.h"

#include "FolderPaths.h"

QString ExportFolders::partsFullPath() const
{
    return FolderPaths::join(m_sPartsPath, QStringLiteral("parts.txt"));
}

QString ExportFolders::customerFullPath() const
{
    return FolderPaths::join(m_sCustomersPath, QStringLiteral("customers.txt"));
}
