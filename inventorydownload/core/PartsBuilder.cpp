/*
 * Refills the parts table from the export, then reads it back in order to derive the alternate
 * parts table. The second table therefore depends on the first being completely written and its
 * adding closed. Each step logs its progress, and the first failure stops the build with its error
 * stored for the log. Rows written before a failure are not rolled back here.
 */
#include "PartsBuilder.h"

#include "AlternatePart.h"
#include "ExportReader.h"
#include "SyncLog.h"
#include "TableFiles.h"
#include "TableRefill.h"

namespace {
const QString kPartsInOrder =
    QStringLiteral("select P_APARTNUM, P_PARTNUM, P_PARTNUM1 from SFTable Order By P_PARTNUM1");
// Positions in the select list of kPartsInOrder; change both together. The third column,
// P_PARTNUM1, is only sorted by.
enum PartsQueryColumn
{
    AlternateNumberColumn = 0,
    PartNumberColumn = 1
};
// Positions in the alternate parts table itself, as the row appender counts them, not in the
// query.
const int kAlternateKeyColumn = 0;
const int kAlternatePartColumn = 1;
// Why one of values (for the table's columns from the first on) is longer than its column holds;
// empty when all fit.
QString valueTooLong(const TableFile& table, const QStringList& values)
{
    // Stops at the shorter of the two lists, so values without a column are not checked.
    for (int i = 0; i < values.size() && i < table.columns().size(); ++i) {
        const ColumnInfo& column = table.columns().at(i);
        // A defined size of 0 counts as no limit. With a size of 15, a value of 15 characters
        // passes and one of 16 is reported.
        if (column.kind == ColumnKind::Text && column.definedSize > 0 && values.at(i).size() > column.definedSize)
            return QStringLiteral("The value \"%1\" (%2 characters) does not fit into %3 of %4, which holds %5")
                .arg(values.at(i))
                .arg(values.at(i).size())
                .arg(column.name, table.path())
                .arg(column.definedSize);
    }
    return {};
}

} // namespace

PartsBuilder::PartsBuilder(QString applicationFolder, QString exportPath, SyncLog& log)
    : m_folder(std::move(applicationFolder)), m_exportPath(std::move(exportPath)), m_log(log)
{
}

bool PartsBuilder::build()
{
    m_error.clear();
    if (!buildTables()) {
        m_log.appendLine(m_error);
        m_log.appendLine(QStringLiteral("Building of Parts: Failed"));
        return false;
    }
    m_log.appendLine(QStringLiteral("Building of Parts: Successful"));
    return true;
}

bool PartsBuilder::fail(const QString& error)
{
    m_error = error;
    return false;
}

bool PartsBuilder::buildTables()
{
    // Declared in this order so that, on any return, the query and the export go before the
    // table files they read from.
    TableRefill parts;
    TableRefill alternates;
    ExportReader exportFile(kExportValueCount);
    exportFile.setProgress(m_progress);

    if (!parts.openAndEmpty(m_folder, TableFiles::parts()) || !parts.openForAdding())
        return fail(parts.errorString());
    m_log.appendLine(QStringLiteral("Parts Text File Path: ") + m_exportPath);

    if (!exportFile.open(m_exportPath))
        return fail(exportFile.errorString());
    m_log.appendLine(QStringLiteral("Opened text file successfully"));
    // Either object may have caused the failure: the reader's error is asked for first, and
    // without one the table's is used.
    if (!exportFile.skipHeader() || !parts.addExportRows(exportFile))
        return fail(exportFile.hasError() ? exportFile.errorString() : parts.errorString());
    exportFile.close();

    // Ends the adding but leaves the file open, since the query below reads from it.
    if (!parts.closeTable())
        return fail(parts.errorString());
    std::unique_ptr<TableQuery> inOrder = parts.file().query(kPartsInOrder);
    if (inOrder->hasError())
        return fail(inOrder->errorString());
    m_log.appendLine(QStringLiteral("Opened table successfully"));

    // Emptied only now, so a failure in the parts stage leaves the old alternate parts in place.
    if (!alternates.openAndEmpty(m_folder, TableFiles::alternateParts()))
        return fail(alternates.errorString());
    m_log.appendLine(QStringLiteral("Connection to Alt Table Successful"));
    if (!alternates.openForAdding())
        return fail(alternates.errorString());
    m_log.appendLine(QStringLiteral("Opened Alt Recordset Successful"));

    // The first row is fetched apart from the loop, to tell a parts table without rows, which
    // fails the build, from the normal end of the rows.
    if (!inOrder->next()) {
        return fail(inOrder->hasError()
                        ? inOrder->errorString()
                        : QStringLiteral("Moving to the first parts row failed: the parts table %1 has no rows")
                              .arg(parts.file().path()));
    }
    RowAppender& rows = alternates.rows();
    // The query already stands on the first row, hence the test at the end. The continue below
    // jumps to that test, so a part number without a tilde still moves on to the next row.
    do {
        const auto alternate = AlternatePart::fromPart(inOrder->value(PartNumberColumn).toString(),
                                                       inOrder->value(AlternateNumberColumn).toString());
        if (!alternate)
            continue;
        // Export values are cut to their columns; a value the rule derives is not: a key cut short
        // would name another part, so a table too narrow for it fails the build.
        const QString tooLong = valueTooLong(alternates.file(), {alternate->alternateKey, alternate->partNumber});
        if (!tooLong.isEmpty())
            return fail(tooLong);
        if (!rows.setText(kAlternateKeyColumn, alternate->alternateKey) ||
            !rows.setText(kAlternatePartColumn, alternate->partNumber) || !rows.update())
            return fail(rows.errorString());
    } while (inOrder->next());
    // The loop ends alike after the last row and on a read error; only this check tells them
    // apart.
    if (inOrder->hasError())
        return fail(inOrder->errorString());

    // The query reads from the parts file, so it is released before that file is closed.
    inOrder.reset();
    if (!alternates.closeTable())
        return fail(alternates.errorString());
    m_log.appendLine(QStringLiteral("Closed Tables in Build Parts"));
    if (!alternates.closeFile())
        return fail(alternates.errorString());
    if (!parts.closeFile())
        return fail(parts.errorString());
    m_log.appendLine(QStringLiteral("Closed Connections in Build Parts"));
    return true;
}
