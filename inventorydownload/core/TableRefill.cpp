#include "TableRefill.h"

#include "ExportReader.h"

namespace {
const QString kDeleteAll = QStringLiteral("Delete * from SFTable;");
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
