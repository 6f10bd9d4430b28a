/*
 * Empties the customer table, refills it from the export and logs the outcome. The steps run in a
 * fixed order, and the first to fail stores its error and ends the build. The error text is logged
 * ahead of the line that reports the failure.
 */
#include "CustomerBuilder.h"

#include "ExportReader.h"
#include "SyncLog.h"
#include "TableFiles.h"
#include "TableRefill.h"

CustomerBuilder::CustomerBuilder(QString applicationFolder, QString exportPath, SyncLog& log)
    : m_folder(std::move(applicationFolder)), m_exportPath(std::move(exportPath)), m_log(log)
{
}

bool CustomerBuilder::build()
{
    m_error.clear();
    if (!buildTable()) {
        m_log.appendLine(m_error);
        m_log.appendLine(QStringLiteral("Building of Customers: Failed"));
        return false;
    }
    m_log.appendLine(QStringLiteral("Building of Customers: Successful"));
    return true;
}

bool CustomerBuilder::fail(const QString& error)
{
    m_error = error;
    return false;
}

bool CustomerBuilder::buildTable()
{
    TableRefill customers;
    ExportReader exportFile(kExportValueCount);
    exportFile.setProgress(m_progress);

    // The table is emptied before the export is opened, so a missing export still costs the old
    // rows.
    if (!customers.openAndEmpty(m_folder, TableFiles::customers()) || !customers.openForAdding())
        return fail(customers.errorString());
    m_log.appendLine(QStringLiteral("Customer Text File Path: ") + m_exportPath);

    if (!exportFile.open(m_exportPath) || !exportFile.skipHeader())
        return fail(exportFile.errorString());
    if (!customers.addExportRows(exportFile))
        return fail(customers.errorString());
    exportFile.close();

    // Closing can fail too, so success is reported only after it.
    if (!customers.closeFile())
        return fail(customers.errorString());
    return true;
}
