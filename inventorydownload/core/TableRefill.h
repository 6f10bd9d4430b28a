#pragma once

#include "TableFile.h"

#include <memory>

class ExportReader;

// A table file being filled anew by a builder: opened, emptied and written inside one
// transaction, which keeps a bulk fill fast. The transaction is committed also when the build
// stops half-way, because the rows deleted and added before an error are meant to stay. When
// the object goes, the appender and the file are released so that the next build (or the sync
// control) can open the file again.
class TableRefill
{
public:
    TableRefill() = default;
    ~TableRefill();
    TableRefill(const TableRefill&) = delete;
    TableRefill& operator=(const TableRefill&) = delete;

    // Opens the table file and deletes every row of SFTable.
    bool openAndEmpty(const QString& path);
    // Opens SFTable for adding rows.
    bool openForAdding();
    RowAppender& rows() { return *m_rows; }
    // Adds one row per record of the export, its values in the table's column order.
    bool addExportRows(ExportReader& reader);
    // Saves the rows added so far and releases the appender; the file stays open.
    bool closeTable();
    void closeFile();

    TableFile& file() { return m_file; }
    QString errorString() const { return m_error; }

private:
    bool fail(const QString& error);

    TableFile m_file;
    std::unique_ptr<RowAppender> m_rows;
    bool m_inTransaction = false;
    QString m_error;
};
