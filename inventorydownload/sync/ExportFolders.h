#pragma once

#include <QString>

// Where the business system's exports are: the two folders as the user set them, and each export's
// file in them. Read by the builds at each HotSync, changed by the settings dialog.
struct ExportFolders
{
    QString m_sPartsPath;
    QString m_sCustomersPath;
    QString partsFullPath() const;    // m_sPartsFullPath: "parts.txt" in the parts folder
    QString customerFullPath() const; // m_sCustomerFullPath: "customers.txt" in the customer folder
};
