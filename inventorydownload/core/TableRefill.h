#pragma once

#include "TableFile.h"

#include <memory>

class ExportReader;

// A table file built anew by a builder. The rows go into a fresh file beside the table, made from
// the installed empty table (Empty/<name> in the application folder), and that file takes the
// table's name in one step when the builder closes it: the table is only as large as its rows,
// and a build that dies half-way leaves the old table whole. While the build runs it holds the
// old table locked, so a table in use elsewhere fails the build; an old table that is missing
// or no table file is simply replaced.
//
// A build that stops half-way still closes its tables, because the rows deleted and added
// before an error are meant to stay: when the object goes, what was done takes the table's name.
class TableRefill
{
public:
    TableRefill() = default;
    ~TableRefill();
    TableRefill(const TableRefill&) = delete;
    TableRefill& operator=(const TableRefill&) = delete;

    // The installed empty table that a fresh file for the table name is made from.
    static QString installedDefinition(const QString& folder, const QString& name);

    // Locks the table name in folder and opens a fresh, empty file for it.
    bool openAndEmpty(const QString& folder, const QString& name);
    // Opens SFTable for adding rows.
    bool openForAdding();
    RowAppender& rows() { return *m_rows; }
    // Adds one row per record of the export, its values in the table's column order.
    bool addExportRows(ExportReader& reader);
    // Saves the rows added so far and releases the appender; the file stays open.
    bool closeTable();
    // Saves the rows, closes the fresh file and gives it the table's name.
    bool closeFile();

    // The fresh file while it is being filled.
    TableFile& file() { return m_file; }
    QString errorString() const { return m_error; }

private:
    bool fail(const QString& error);
    bool lockOldTable();
    bool makeFreshFile(const QString& definition);
    void releaseOldTable();
    void discardFreshFile();

    QString m_target;    // the table's own path
    QString m_freshPath; // the file being filled; empty when none
    TableFile m_old;     // the old table, held locked until it is replaced
    TableFile m_file;
    std::unique_ptr<RowAppender> m_rows;
    bool m_inTransaction = false;
    QString m_error;
};
