#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringEncoder>
#include <QVariant>

#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;
struct StepWatch;

// What a column of SFTable holds, from its declared type.
enum class ColumnKind
{
    Text,
    Integer,
    Real,
    DateTime
};

struct ColumnInfo
{
    QString name;
    QString declaredType;
    ColumnKind kind = ColumnKind::Text;
    int definedSize = 0; // maximum length of a text column; 0 when the type names none
};

class TableQuery;
class RowAppender;

// One table file: an SQLite 3 database holding the single table SFTable that travels between
// the PC and the handheld. A table file is never created here: opening a missing, locked or
// foreign file fails. Every operation returns false (or an invalid object) with errorString()
// naming what failed; nothing throws.
//
// Any table file may have come from the handheld, so every one is opened as outside input: SQLite
// in defensive mode, views and triggers switched off, lengths limited, and each step of a command
// or query stopped once it runs longer than timeLimitMs(). A file whose SFTable is not a plain
// table, or that holds a view or a trigger, does not open.
class TableFile
{
public:
    TableFile();
    ~TableFile();
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;

    // Opens path (its name matched without regard to case).
    bool open(const QString& path);
    // Whether the last open() or fixed command failed because another connection holds the file
    // locked, as opposed to a file that is missing or no table file.
    bool isLocked() const { return m_locked; }
    // Whether the file at path opens as a table file (an SQLite database holding SFTable as a
    // plain table, and no view or trigger) and passes SQLite's quick integrity check, looked at
    // read-only; error says why not. What a file from the handheld must pass before it takes a
    // table's name.
    static bool isTableFile(const QString& path, QString& error);

    // Removes a stale journal and write-ahead log (and its index) beside the table file at path:
    // before a new file takes that name, since SQLite would play them into it. False with error
    // when one stays.
    static bool removeLeftovers(const QString& path, QString& error);

    // How long one step of a command or query may run before it is stopped (milliseconds).
    static constexpr int kDefaultTimeLimitMs = 30000;
    void setTimeLimitMs(int milliseconds);
    int timeLimitMs() const;
    // Releases the file so that it can be opened again or sent. Queries and appenders made
    // from this file must be gone before.
    void close();
    bool isOpen() const { return m_db != nullptr; }
    QString path() const { return m_path; }
    // Names the open file path in messages: a file filled under another name for the table it
    // is going to replace speaks of that table.
    void showAs(const QString& path) { m_path = path; }
    QString errorString() const { return m_error; }

    // Runs a fixed command as the programs write it, e.g. "Delete * from SFTable;".
    bool execute(const QString& command);
    // Runs a command with parameters bound in order to its '?' (values never become SQL text).
    bool execute(const QString& command, const QVariantList& parameters);

    // Columns of SFTable in table order.
    const QList<ColumnInfo>& columns() const { return m_columns; }
    // Position of a column (0 first), matched without regard to case; -1 when there is none.
    int columnIndex(const QString& name) const;

    // A read-only query; parameters are bound in order to the '?' in select.
    std::unique_ptr<TableQuery> query(const QString& select, const QVariantList& parameters = {});
    // Adds rows to SFTable; see RowAppender.
    std::unique_ptr<RowAppender> appender();

    // Bulk work belongs inside one transaction.
    bool beginTransaction();
    bool commit();
    void rollback();

    static QString translateCommand(const QString& command);

private:
    friend class TableQuery;
    friend class RowAppender;
    bool fail(const QString& operation);
    bool loadColumns();

    sqlite3* m_db = nullptr;
    QString m_path;
    QString m_error;
    QList<ColumnInfo> m_columns;
    bool m_locked = false;
    // The clock the progress handler reads; kept across opens, and shared with the queries made
    // here, which may outlive the file.
    std::shared_ptr<StepWatch> m_watch;
};

// Rows of a read-only query, in the order asked for. next() moves to the following row and
// returns false after the last one (or on an error, see hasError()).
class TableQuery
{
public:
    ~TableQuery();
    bool next();
    bool hasError() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    int columnCount() const { return m_names.size(); }
    const QStringList& columnNames() const { return m_names; }
    // Value of the current row; a null QVariant when the field is empty (null). Integers come
    // as qlonglong, reals as double, DATETIME columns as QDate or QDateTime, the rest as QString.
    QVariant value(int column) const;
    QVariant value(const QString& name) const;

    // The current row's field as stored, for readers that write values out as bytes without a
    // QVariant per field. text() is the UTF-8 of a Text field, valid until next().
    enum class Stored
    {
        Null,
        Integer,
        Real,
        Text
    };
    Stored stored(int column) const;
    QByteArrayView text(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    // Whether the column is declared DATETIME (value() turns its text into dates).
    bool isDateTime(int column) const { return column >= 0 && column < m_isDateTime.size() && m_isDateTime.at(column); }

    // Told, while next() runs, how many rows the query's full table scans have read so far: every
    // few thousand instructions of SQLite's, on the thread that calls next(). For a query that
    // reads a whole table before its first row comes out (one that sorts); one query of a file at
    // a time. Empty: not told.
    void setScanProgress(std::function<void(qint64 rowsRead)> rowsScanned);

private:
    friend class TableFile;
    TableQuery(sqlite3_stmt* statement, QString error, std::shared_ptr<StepWatch> watch = {});

    sqlite3_stmt* m_statement;
    std::shared_ptr<StepWatch> m_watch;
    QString m_error;
    QStringList m_names;
    QList<bool> m_isDateTime;
    // Rows in a row mostly share their dates, and reading one as a local date and time is slow.
    mutable QList<QPair<QByteArray, QVariant>> m_lastDateTime;
    bool m_done = false;
};

// Adds rows to SFTable: addNew(), setValue() by position or name, update() saves the row.
// Columns left unset keep the table's default. Text is cut to the column's defined size;
// non-text columns refuse values they cannot hold (update() fails).
class RowAppender
{
public:
    ~RowAppender();
    void addNew();
    bool setValue(int position, const QVariant& value);
    bool setValue(const QString& name, const QVariant& value);
    // The same for text, without a QVariant per value: what bulk fills use.
    bool setText(int position, QStringView text);
    bool update();
    QString errorString() const { return m_error; }

private:
    friend class TableFile;
    explicit RowAppender(TableFile& file);
    sqlite3_stmt* statementFor(quint64 setMask);

    enum class Slot : quint8
    {
        Unset,
        Value, // in m_values
        Text   // UTF-8 in m_boundText
    };
    bool checkPosition(int position);

    TableFile& m_file;
    QList<QVariant> m_values;
    QList<Slot> m_slots;
    QList<QByteArray> m_boundText; // the text bound to the statement, kept until it has run
    QString m_error;
    QStringEncoder m_utf8{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    // One prepared statement per set of filled columns; builders fill the same set every row.
    QList<QPair<quint64, sqlite3_stmt*>> m_statements;
};
