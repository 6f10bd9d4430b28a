/*
 * Runs each inventory build with a builder made for that one call; beforeBuild() must come first,
 * since it fetches the paths they read.
 */
#include "ExportInventoryBuilders.h"

#include "CustomerBuilder.h"
#include "PartsBuilder.h"

ExportInventoryBuilders::ExportInventoryBuilders(QString workPath, PathSource partsExport, PathSource customerExport)
    : m_workPath(std::move(workPath)), m_partsExport(std::move(partsExport)),
      m_customerExport(std::move(customerExport))
{
}

void ExportInventoryBuilders::beforeBuild()
{
    // Fetched before the work is handed over, so the build does not read folders that the window
    // may change.
    m_partsPath = m_partsExport();
    m_customerPath = m_customerExport();
}

bool ExportInventoryBuilders::buildParts(SyncLog& log)
{
    PartsBuilder builder(m_workPath, m_partsPath, log);
    builder.setProgress(progress());
    return builder.build();
}

bool ExportInventoryBuilders::buildCustomers(SyncLog& log)
{
    CustomerBuilder builder(m_workPath, m_customerPath, log);
    builder.setProgress(progress());
    return builder.build();
}
