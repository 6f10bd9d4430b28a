#include "TableRefill.h"

#include "ExportReader.h"

namespace {
const QString kDeleteAll = QStringLiteral("Delete * from SFTable;");
const QString kPageCache = QStringLiteral("PRAGMA cache_size = -16384");
}

TableRefill::~TableRefill()
{
    closeFile();
}

bool TableRefill::fail(const QString& error)
{
    m_error = error;
    return false;
}

bool TableRefill::openAndEmpty(const QString& path)
{
    closeFile();
    if (!m_file.open(path))
        return fail(m_file.errorString());
    // A bigger page cache than SQLite's 2 MiB keeps the index of a whole parts list in memory
    // while it is filled and read back in key order; it is a fixed cap, not a share of the file.
    if (!m_file.execute(kPageCache))
        return fail(m_file.errorString());
    if (!m_file.beginTransaction())
        return fail(m_file.errorString());
    m_inTransaction = true;
    if (!m_file.execute(kDeleteAll))
        return fail(m_file.errorString());
    return true;
}

bool TableRefill::openForAdding()
{
    if (!m_file.isOpen())
        return fail(QStringLiteral("Cannot add rows: no table file is open"));
    m_rows = m_file.appender();
    return true;
}

bool TableRefill::addExportRows(ExportReader& reader)
{
    if (!m_rows)
        return fail(QStringLiteral("Cannot add rows: the table is not open for adding"));
    while (reader.next()) {
        // The appender starts every row afresh after update().
        const QStringList& values = reader.values();
        for (int column = 0; column < values.size(); ++column) {
            if (!m_rows->setValue(column, values.at(column)))
                return fail(m_rows->errorString());
        }
        if (!m_rows->update())
            return fail(m_rows->errorString());
    }
    if (reader.hasError())
        return fail(reader.errorString());
    return true;
}

bool TableRefill::closeTable()
{
    m_rows.reset();
    if (!m_inTransaction)
        return true;
    m_inTransaction = false;
    if (!m_file.commit()) {
        m_file.rollback();
        return fail(m_file.errorString());
    }
    return true;
}

void TableRefill::closeFile()
{
    if (m_file.isOpen()) {
        const QString error = m_error;
        closeTable();
        m_error = error;
    }
    m_rows.reset();
    m_inTransaction = false;
    m_file.close();
}
