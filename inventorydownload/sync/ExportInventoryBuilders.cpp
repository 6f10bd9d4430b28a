#include "ExportInventoryBuilders.h"

#include "CustomerBuilder.h"
#include "PartsBuilder.h"

ExportInventoryBuilders::ExportInventoryBuilders(QString workPath, PathSource partsExport, PathSource customerExport)
    : m_workPath(std::move(workPath)), m_partsExport(std::move(partsExport)), m_customerExport(std::move(customerExport))
{
}

bool ExportInventoryBuilders::buildParts(SyncLog& log)
{
    PartsBuilder builder(m_workPath, m_partsExport(), log);
    builder.setProgress(progress());
    return builder.build();
}

bool ExportInventoryBuilders::buildCustomers(SyncLog& log)
{
    CustomerBuilder builder(m_workPath, m_customerExport(), log);
    builder.setProgress(progress());
    return builder.build();
}
