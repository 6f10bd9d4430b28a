#pragma once

#include "InventorySyncSequence.h"

#include <functional>

// The builders of the installed program: PARTS.mdb and ALT_PART.mdb from the parts export,
// CUSTOMER.mdb from the customer export, each export named at the time of its build (the settings
// may have changed since start-up), with their reading reported to the sequence's progress.
class ExportInventoryBuilders : public InventoryBuilders
{
public:
    using PathSource = std::function<QString()>;

    ExportInventoryBuilders(QString workPath, PathSource partsExport, PathSource customerExport);

    bool buildParts(SyncLog& log) override;
    bool buildCustomers(SyncLog& log) override;
    void beforeBuild() override;

private:
    QString m_workPath;
    PathSource m_partsExport;
    PathSource m_customerExport;
    QString m_partsPath; // as they stood when the build began
    QString m_customerPath;
};
