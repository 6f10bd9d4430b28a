/*
 * Opens SQLite files built around one table, SFTable, and runs commands, queries and row inserts
 * on them within limits of time and size. Opening first guards the connection, then checks the
 * schema, then loads the columns, whose order gives the positions the row appender uses. Queries
 * and appenders work on the file's own connection and share its StepWatch: its clock is restarted
 * before a statement is stepped, and the progress handler compares it with the limit. Failures
 * come back as false or as a query that yields no rows, with the reason kept as text.
 */
#include "TableFile.h"

#include "FolderPaths.h"
#include "SystemError.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <functional>

#include <unistd.h>

#include <sqlite3.h>

// When the step now running on a connection began and how long it may run: what the progress
// handler stops a runaway query by. It also tells a query's reader how far its scans have read.
struct StepWatch
{
    // Restarted by start(); the limit counts from here, on a steady clock that changes of the
    // system time do not move.
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    int limitMs = TableFile::kDefaultTimeLimitMs;
    // Set by the progress handler when it ends a step, so that sqliteMessage can name the time
    // limit instead of SQLite's plain "interrupted".
    bool stopped = false;
    // The statement whose scan is reported through rowsScanned, or null for no report. It must be
    // cleared before that statement is finalized, as the progress handler reads its counters.
    sqlite3_stmt* scanning = nullptr;
    std::function<void(qint64)> rowsScanned;

    void start()
    {
        started = std::chrono::steady_clock::now();
        stopped = false;
    }
};

namespace {

const char* const kTableName = "SFTable";
// How long SQLite keeps retrying a locked file before it gives up with SQLITE_BUSY.
const int kBusyTimeoutMs = 1000;
// Bounds for what a file from outside can make SQLite hold or do. A table's values are short
// texts and numbers: a megabyte per value or row is far beyond any real one.
const int kMaxValueBytes = 1024 * 1024;
const int kMaxSqlBytes = 64 * 1024;
const int kMaxColumns = 100;
const int kMaxExpressionDepth = 100;
// Virtual machine instructions between two looks at the clock.
const int kInstructionsPerLook = 10000;

// The progress handler, called by SQLite in the midst of a step. Since it looks only every
// kInstructionsPerLook instructions, a step may overrun its limit slightly, and a step of fewer
// instructions may end without being looked at.
int stopWhenLate(void* data)
{
    auto* watch = static_cast<StepWatch*>(data);
    // The count is the running total since the statement was prepared, because the last argument 0
    // leaves the counter as it is. rowsScanned is set together with scanning, so it needs no test
    // of its own.
    if (watch->scanning)
        watch->rowsScanned(sqlite3_stmt_status(watch->scanning, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0));
    if (std::chrono::steady_clock::now() - watch->started <= std::chrono::milliseconds(watch->limitMs))
        return 0;
    watch->stopped = true;
    return 1; // SQLite ends the step with SQLITE_INTERRUPT
}

QString sqliteMessage(sqlite3* db, const StepWatch* watch = nullptr)
{
    // A limit of 1500 ms reads as "1.5 seconds". Without a connection the only cause left is that
    // SQLite could not allocate one.
    if (watch && watch->stopped)
        return QStringLiteral("stopped after running longer than %1 seconds").arg(watch->limitMs / 1000.0);
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

// Opens every connection as if its file came from the handheld: a file must not bring code paths
// of its own (views, triggers, functions in its schema) into our commands, nor deliberately
// corrupt itself, nor make a step run without end. False when SQLite refuses any of it.
bool guardConnection(sqlite3* db, StepWatch* watch)
{
    // The first setting that SQLite refuses ends the chain and makes the result false, and the
    // callers then give up the connection. The limits and the progress handler are installed in
    // either case, before the first statement reads the file.
    const bool configured = sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) == SQLITE_OK &&
                            sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr) == SQLITE_OK &&
                            sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr) == SQLITE_OK &&
                            sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr) == SQLITE_OK &&
                            sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr) == SQLITE_OK;
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, kMaxSqlBytes);
    sqlite3_limit(db, SQLITE_LIMIT_COLUMN, kMaxColumns);
    sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, kMaxExpressionDepth);
    sqlite3_limit(db, SQLITE_LIMIT_TRIGGER_DEPTH, 1);
    // No helper threads for a statement, so its work stays on the thread that steps it.
    sqlite3_limit(db, SQLITE_LIMIT_WORKER_THREADS, 0);
    // SQLite keeps the bare pointer to watch, so the watch must live until the connection and its
    // last statement are gone.
    sqlite3_progress_handler(db, kInstructionsPerLook, stopWhenLate, watch);
    return configured;
}

// Why the schema is not that of a table file: SFTable must be a plain table, and nothing in the
// file may be a view or a trigger. False with error also when the schema cannot be read (error
// then comes from SQLite, see sqlite3_errcode).
bool checkSchema(sqlite3* db, StepWatch& watch, QString& error)
{
    // error must be empty on entry: the loop takes any text in it as a finding about the current
    // row.
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT type, name, sql FROM sqlite_master", -1, &statement, nullptr) != SQLITE_OK) {
        error = sqliteMessage(db, &watch);
        return false;
    }
    watch.start();
    bool table = false;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const QString type = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
        const QString sql = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 2)));
        // Compared without regard to case, as SQLite itself treats table names; "sftable" is the
        // same table.
        const bool isTable = name.compare(QLatin1String(kTableName), Qt::CaseInsensitive) == 0;
        if (isTable && type != QLatin1String("table"))
            error = QStringLiteral("not a table file (%1 is a %2, not a table)").arg(name, type);
        else if (isTable && sql.trimmed().startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive))
            error = QStringLiteral("not a table file (%1 is a virtual table)").arg(name);
        else if (type == QLatin1String("view") || type == QLatin1String("trigger"))
            error = QStringLiteral("not a table file (it holds a %1, %2)").arg(type, name);
        if (!error.isEmpty()) {
            sqlite3_finalize(statement);
            return false;
        }
        table = table || isTable;
    }
    // The loop also ends on an error or on the time limit; only SQLITE_DONE means that the whole
    // schema was seen.
    if (rc != SQLITE_DONE) {
        error = sqliteMessage(db, &watch);
        sqlite3_finalize(statement);
        return false;
    }
    sqlite3_finalize(statement);
    if (!table) {
        error = QStringLiteral("not a table file (no table SFTable)");
        return false;
    }
    return true;
}

// SQLite's quick integrity check: pages, records and their sizes as the file claims them.
bool checkIntegrity(sqlite3* db, StepWatch& watch, QString& error)
{
    // Call it with an empty error, since the result is read from it. The argument 1 stops the
    // check at the first problem, so a single row tells everything: "ok" or that problem.
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &statement, nullptr) != SQLITE_OK) {
        error = sqliteMessage(db, &watch);
        return false;
    }
    watch.start();
    const int rc = sqlite3_step(statement);
    const QString result = rc == SQLITE_ROW
                               ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)))
                               : QString();
    if (rc != SQLITE_ROW)
        error = sqliteMessage(db, &watch);
    else if (result != QLatin1String("ok"))
        error = QStringLiteral("the file is damaged (%1)").arg(result);
    // Finalized only after the result was copied into a QString, because the column's text belongs
    // to the statement.
    sqlite3_finalize(statement);
    return error.isEmpty();
}

// Derives kind and size from the declared type, where the first matching test wins: "TIME
// INTERVAL" contains INT but counts as DateTime, because the beginning is looked at first.
// "DOUBLE" gives Real.
ColumnInfo describeColumn(const QString& name, const QString& declaredType)
{
    ColumnInfo info;
    info.name = name;
    info.declaredType = declaredType;
    const QString upper = declaredType.toUpper();
    if (upper.startsWith(QLatin1String("DATE")) || upper.startsWith(QLatin1String("TIME")))
        info.kind = ColumnKind::DateTime;
    else if (upper.contains(QLatin1String("INT")))
        info.kind = ColumnKind::Integer;
    else if (upper.contains(QLatin1String("REAL")) || upper.contains(QLatin1String("DOUB")) ||
             upper.contains(QLatin1String("FLOA")) || upper.contains(QLatin1String("NUM")) ||
             upper.contains(QLatin1String("DEC")) || upper.contains(QLatin1String("CURR")))
        info.kind = ColumnKind::Real;
    // Matches a single number in brackets: a Text column declared VARCHAR(20) gets size 20. A
    // number too large for int converts to 0, which the row appender treats as no limit.
    static const QRegularExpression size(QStringLiteral("\\(\\s*(\\d+)\\s*\\)"));
    const auto match = size.match(declaredType);
    if (info.kind == ColumnKind::Text && match.hasMatch())
        info.definedSize = match.captured(1).toInt();
    return info;
}

// The same rule as the DateTime test in describeColumn, and the two must stay alike. A result
// column that is an expression, such as max(x), has no declared type and is no date.
bool isDateTimeType(const char* declared)
{
    if (!declared)
        return false;
    const QByteArray upper = QByteArray(declared).toUpper();
    return upper.startsWith("DATE") || upper.startsWith("TIME");
}

// holder, when given, keeps the text's bytes alive until the statement has run, which spares
// SQLite a copy of every value of a bulk insert; without it SQLite copies the text.
int bindValue(sqlite3_stmt* statement, int index, const QVariant& value, QByteArray* holder = nullptr)
{
    // An invalid or null variant becomes SQL NULL, whatever the column's type.
    if (!value.isValid() || value.isNull())
        return sqlite3_bind_null(statement, index);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Bool:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(statement, index, value.toDouble());
    case QMetaType::QDate: {
        const QByteArray text = value.toDate().toString(Qt::ISODate).toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, which is needed because text is
        // gone when this function returns.
        return sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::QDateTime: {
        // Written to the second; milliseconds are dropped. dateTimeFromText tries this same
        // pattern first when it reads the value back.
        const QByteArray text = value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        return sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    default: {
        if (holder) {
            *holder = value.toString().toUtf8();
            // With SQLITE_STATIC SQLite keeps only the pointer, so the holder must be neither
            // changed nor destroyed until the binding is cleared or replaced.
            return sqlite3_bind_text(statement, index, holder->constData(), int(holder->size()), SQLITE_STATIC);
        }
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    }
}

// Turns stored text into a date, a date with time or, when it is neither, the text itself
// unchanged, so no value is lost. The result's type therefore depends on the single value and not
// on the column.
QVariant dateTimeFromText(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Ten characters are the length of yyyy-MM-dd. Longer text goes straight to the forms with a
    // time, so its time part is kept even when it is midnight.
    if (trimmed.size() <= 10) {
        const QDate date = QDate::fromString(trimmed, Qt::ISODate);
        if (date.isValid())
            return date;
    }
    QDateTime dateTime = QDateTime::fromString(trimmed, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dateTime.isValid())
        dateTime = QDateTime::fromString(trimmed, Qt::ISODate);
    if (dateTime.isValid())
        return dateTime;
    return text;
}

} // namespace

TableFile::TableFile() : m_watch(std::make_shared<StepWatch>()) {}

void TableFile::setTimeLimitMs(int milliseconds)
{
    m_watch->limitMs = milliseconds;
}

// SQLite takes a journal or log beside a file as belonging to it and would apply a stale one to
// whatever table file now has that name. Call this before the file is opened. The path is used as
// given, and the first file that cannot be removed ends the work.
bool TableFile::removeLeftovers(const QString& path, QString& error)
{
    // A write-ahead log makes SQLite open the file in WAL mode, with an index (-shm) beside it.
    for (const QLatin1String suffix : {QLatin1String("-journal"), QLatin1String("-wal"), QLatin1String("-shm")}) {
        const QString leftover = path + suffix;
        // A missing leftover is the normal case and no error.
        if (::unlink(QFile::encodeName(leftover).constData()) != 0 && errno != ENOENT) {
            error = QStringLiteral("Cannot remove %1: %2").arg(leftover, systemError());
            return false;
        }
    }
    return true;
}

int TableFile::timeLimitMs() const
{
    return m_watch->limitMs;
}

TableFile::~TableFile()
{
    close();
}

// Takes the reason from the connection's last error, so it has to be called before another SQLite
// call replaces that error. It returns false so that callers can return its result directly.
bool TableFile::fail(const QString& operation)
{
    m_error = operation + QStringLiteral(": ") + sqliteMessage(m_db, m_watch.get());
    return false;
}

// Closes whatever was open first, so one object can go from file to file. After a failure no
// connection is left, but path and error stay; m_locked then tells a file in use by someone else
// from one that is no table file.
bool TableFile::open(const QString& path)
{
    close();
    m_error.clear();
    m_locked = false;
    m_path = FolderPaths::resolve(path);
    if (!QFileInfo(m_path).isFile()) {
        m_error = QStringLiteral("Cannot open the table file %1: the file does not exist").arg(m_path);
        return false;
    }
    // No SQLITE_OPEN_CREATE: a table file is installed or received, never made here.
    const int rc = sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        m_error = QStringLiteral("Cannot open the table file %1: %2").arg(m_path, sqliteMessage(m_db));
        // SQLite usually hands out a connection even when opening fails, and it has to be closed
        // all the same; closing null does nothing.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(m_db, 1);
    if (!guardConnection(m_db, m_watch.get())) {
        m_error = QStringLiteral("Cannot open the table file %1: SQLite refuses to open it safely").arg(m_path);
        close();
        return false;
    }
    // SQLite reads the file only when the first statement needs it, so a file that is no database
    // at all shows up here and not at sqlite3_open_v2.
    if (!checkSchema(m_db, *m_watch, m_error) || !loadColumns()) {
        // Read before close(), which ends the connection that holds the code. The mask reduces an
        // extended code to its basic one: 517 (SQLITE_BUSY_SNAPSHOT) & 0xff is 5, SQLITE_BUSY.
        const int code = sqlite3_errcode(m_db) & 0xff;
        const QString cause = m_error;
        close();
        m_locked = code == SQLITE_BUSY || code == SQLITE_LOCKED;
        m_error = QStringLiteral("Cannot open the table file %1: %2").arg(m_path, cause);
        return false;
    }
    return true;
}

// Checks a file without changing it, on a connection and watch of its own, so a table file open
// elsewhere in the program keeps its state. The costlier integrity check runs only when the schema
// has passed. An empty file opens as an empty database and fails for want of SFTable.
bool TableFile::isTableFile(const QString& path, QString& error)
{
    sqlite3* db = nullptr;
    StepWatch watch;
    error.clear();
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        error = sqliteMessage(db);
    else if (!guardConnection(db, &watch))
        error = QStringLiteral("SQLite refuses to open it safely");
    else if (checkSchema(db, watch, error))
        checkIntegrity(db, watch, error);
    sqlite3_close_v2(db);
    return error.isEmpty();
}

// Fills m_columns in the table's own order. A column's index in this list is its position for
// RowAppender and its bit in the appender's mask.
bool TableFile::loadColumns()
{
    m_columns.clear();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT name, type FROM pragma_table_info(?1)", -1, &statement, nullptr) !=
        SQLITE_OK) {
        m_error = sqliteMessage(m_db);
        return false;
    }
    sqlite3_bind_text(statement, 1, kTableName, -1, SQLITE_STATIC);
    m_watch->start();
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        const QString type = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
        m_columns.append(describeColumn(name, type));
    }
    if (rc != SQLITE_DONE) {
        m_error = sqliteMessage(m_db);
        sqlite3_finalize(statement);
        return false;
    }
    sqlite3_finalize(statement);
    if (m_columns.isEmpty()) {
        m_error = QStringLiteral("not a table file (no table SFTable)");
        return false;
    }
    return true;
}

void TableFile::close()
{
    if (m_db) {
        // Statements may still be alive in a query or an appender. sqlite3_close_v2 then keeps the
        // connection until the last of them is finalized, where sqlite3_close would refuse.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_columns.clear();
}

// "Delete * from SFTable where A=1" becomes "DELETE FROM SFTable where A=1". The pattern is tied
// to the start of the text, so the same words inside a value stay as they are, and so does a
// second command after a semicolon.
QString TableFile::translateCommand(const QString& command)
{
    // The handheld tables' old dialect deletes with "Delete * from"; SQLite has no '*' there.
    static const QRegularExpression deleteStar(QStringLiteral("^\\s*delete\\s+\\*\\s+from\\b"),
                                               QRegularExpression::CaseInsensitiveOption);
    QString translated = command;
    translated.replace(deleteStar, QStringLiteral("DELETE FROM"));
    return translated;
}

// Runs the text through sqlite3_exec, which takes several commands separated by semicolons and
// drops any rows. The clock is started once, so the time limit covers all of them together.
bool TableFile::execute(const QString& command)
{
    if (!m_db) {
        m_error = QStringLiteral("Cannot run a command: no table file is open");
        return false;
    }
    char* message = nullptr;
    m_watch->start();
    const int rc = sqlite3_exec(m_db, translateCommand(command).toUtf8().constData(), nullptr, nullptr, &message);
    // Set on every run, also a successful one, so it describes the latest command of this form.
    m_locked = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
    if (rc != SQLITE_OK) {
        m_error =
            QStringLiteral("Command \"%1\" failed on %2: %3")
                .arg(command, m_path,
                     message && !m_watch->stopped ? QString::fromUtf8(message) : sqliteMessage(m_db, m_watch.get()));
        // SQLite allocates the message and the caller frees it; on success there is none.
        sqlite3_free(message);
        return false;
    }
    return true;
}

// Binds the parameters by position and runs one statement; text after the first statement is not
// run. A count that does not match is refused before anything runs, since SQLite would take a
// parameter left unbound as NULL.
bool TableFile::execute(const QString& command, const QVariantList& parameters)
{
    if (!m_db) {
        m_error = QStringLiteral("Cannot run a command: no table file is open");
        return false;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, translateCommand(command).toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
        return fail(QStringLiteral("Command \"%1\" failed on %2").arg(command, m_path));
    if (sqlite3_bind_parameter_count(statement) != parameters.size()) {
        sqlite3_finalize(statement);
        m_error = QStringLiteral("Command \"%1\" expects %2 parameters, %3 given")
                      .arg(command)
                      .arg(sqlite3_bind_parameter_count(statement))
                      .arg(parameters.size());
        return false;
    }
    for (int i = 0; i < parameters.size(); ++i)
        bindValue(statement, i + 1, parameters.at(i));
    m_watch->start();
    int rc;
    // A command may yield rows, which are passed over. It has finished only when the step returns
    // SQLITE_DONE, and the time limit covers the whole loop.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        return fail(QStringLiteral("Command \"%1\" failed on %2").arg(command, m_path));
    return true;
}

int TableFile::columnIndex(const QString& name) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// IMMEDIATE takes the write lock now. A file locked by someone else thus fails here, after the
// busy timeout, and not at the first write in the middle of the work.
bool TableFile::beginTransaction()
{
    return execute(QStringLiteral("BEGIN IMMEDIATE"));
}

// When the file is locked the commit fails but the transaction stays open, so the caller can try
// again or roll back.
bool TableFile::commit()
{
    return execute(QStringLiteral("COMMIT"));
}

void TableFile::rollback()
{
    // Autocommit is off only inside a transaction, so this does nothing when none was begun or
    // when SQLite has already rolled back after an error. The result is not recorded, which keeps
    // the error that led to the rollback.
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// The result is never null: a query that cannot run comes back as an object that holds the error
// and yields no rows. Nothing is read from the table until the first next().
std::unique_ptr<TableQuery> TableFile::query(const QString& select, const QVariantList& parameters)
{
    if (!m_db)
        return std::unique_ptr<TableQuery>(
            new TableQuery(nullptr, QStringLiteral("Cannot query: no table file is open")));
    sqlite3_stmt* statement = nullptr;
    const QByteArray sql = select.toUtf8();
    if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK) {
        fail(QStringLiteral("Query \"%1\" failed on %2").arg(select, m_path));
        return std::unique_ptr<TableQuery>(new TableQuery(nullptr, m_error));
    }
    // SQLite gives no statement for text that is empty or only a comment. A statement that would
    // write to the file is turned away here, before it can take a step.
    if (!statement || !sqlite3_stmt_readonly(statement)) {
        sqlite3_finalize(statement);
        m_error = QStringLiteral("Query \"%1\" refused: only reading queries are allowed").arg(select);
        return std::unique_ptr<TableQuery>(new TableQuery(nullptr, m_error));
    }
    if (sqlite3_bind_parameter_count(statement) != parameters.size()) {
        sqlite3_finalize(statement);
        m_error = QStringLiteral("Query \"%1\" expects %2 parameters, %3 given")
                      .arg(select)
                      .arg(sqlite3_bind_parameter_count(statement))
                      .arg(parameters.size());
        return std::unique_ptr<TableQuery>(new TableQuery(nullptr, m_error));
    }
    for (int i = 0; i < parameters.size(); ++i)
        bindValue(statement, i + 1, parameters.at(i));
    // The query shares ownership of the watch, because it may outlive this object while the
    // progress handler still uses the watch.
    return std::unique_ptr<TableQuery>(new TableQuery(statement, QString(), m_watch));
}

std::unique_ptr<RowAppender> TableFile::appender()
{
    // The appender keeps a reference to this object, so the table file must outlive it.
    return std::unique_ptr<RowAppender>(new RowAppender(*this));
}

// ---------------------------------------------------------------------------------------------

TableQuery::TableQuery(sqlite3_stmt* statement, QString error, std::shared_ptr<StepWatch> watch)
    : m_statement(statement), m_watch(std::move(watch)), m_error(std::move(error))
{
    if (!m_statement) {
        m_done = true;
        return;
    }
    const int count = sqlite3_column_count(m_statement);
    for (int i = 0; i < count; ++i) {
        m_names.append(QString::fromUtf8(sqlite3_column_name(m_statement, i)));
        // Decided once per column, so that value() need not look at the declared type for each
        // row.
        m_isDateTime.append(isDateTimeType(sqlite3_column_decltype(m_statement, i)));
    }
    m_lastDateTime.resize(count);
}

TableQuery::~TableQuery()
{
    // The watch lives on with the connection. If it still pointed to this statement, the progress
    // handler would read a finalized one during the next step.
    if (m_watch && m_statement && m_watch->scanning == m_statement)
        setScanProgress({});
    sqlite3_finalize(m_statement);
}

// The connection's watch has room for one listener, so a call on one query replaces that of
// another, and an empty function ends the reports. They come from inside a running step, each time
// the progress handler is called.
void TableQuery::setScanProgress(std::function<void(qint64)> rowsScanned)
{
    if (!m_watch || !m_statement)
        return;
    m_watch->scanning = rowsScanned ? m_statement : nullptr;
    m_watch->rowsScanned = std::move(rowsScanned);
}

bool TableQuery::next()
{
    // Once finished, the statement must not be stepped again: SQLite would start the query anew
    // from its first row.
    if (m_done)
        return false;
    // The limit applies to each row's step and not to the whole reading. A query that sorts does
    // most of its work in the first step.
    if (m_watch)
        m_watch->start();
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    m_done = true;
    // The end of the rows and a failure both return false; only the error text tells them apart.
    if (rc != SQLITE_DONE)
        m_error = QStringLiteral("Reading query results failed: %1")
                      .arg(sqliteMessage(sqlite3_db_handle(m_statement), m_watch.get()));
    return false;
}

// Gives the value in the type it is stored with, which in SQLite may differ from row to row. It
// has meaning only after next() returned true.
QVariant TableQuery::value(int column) const
{
    if (!m_statement || column < 0 || column >= m_names.size())
        return {};
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(m_statement, column)));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_statement, column);
    default: {
        // The text is fetched before its size, because fetching may convert the value and so
        // change the number of bytes.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        const int size = sqlite3_column_bytes(m_statement, column);
        if (!m_isDateTime.at(column))
            return QString::fromUtf8(text, size);
        // Each column remembers the last text it parsed and the result, so a run of rows with the
        // same date is parsed once. The bytes are copied, as SQLite's own go away with the next
        // step.
        auto& last = m_lastDateTime[column];
        if (last.second.isNull() || last.first != QByteArrayView(text, size))
            last = {QByteArray(text, size), dateTimeFromText(QString::fromUtf8(text, size))};
        return last.second;
    }
    }
}

// Tells how this row's value is stored, whatever type the column declares; a blob counts as Text.
// Ask before text(), integer() or real(), as SQLite leaves the type undefined after a conversion.
TableQuery::Stored TableQuery::stored(int column) const
{
    if (!m_statement || column < 0 || column >= m_names.size())
        return Stored::Null;
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_NULL:
        return Stored::Null;
    case SQLITE_INTEGER:
        return Stored::Integer;
    case SQLITE_FLOAT:
        return Stored::Real;
    default:
        return Stored::Text;
    }
}

// The view points into SQLite's memory and ends with the next next() or the query itself; copy the
// bytes to keep them. NULL gives an empty view, and a number is converted to text.
QByteArrayView TableQuery::text(int column) const
{
    if (!m_statement || column < 0 || column >= m_names.size())
        return {};
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return QByteArrayView(bytes, sqlite3_column_bytes(m_statement, column));
}

// NULL and a column out of range both give 0, just like a stored 0; stored() tells NULL from a
// real value. Text is read as far as it forms a number, so "12abc" gives 12.
qint64 TableQuery::integer(int column) const
{
    return m_statement && column >= 0 && column < m_names.size() ? sqlite3_column_int64(m_statement, column) : 0;
}

double TableQuery::real(int column) const
{
    return m_statement && column >= 0 && column < m_names.size() ? sqlite3_column_double(m_statement, column) : 0.0;
}

// When several result columns share a name the first one counts. An unknown name gives the same
// invalid value as NULL.
QVariant TableQuery::value(const QString& name) const
{
    for (int i = 0; i < m_names.size(); ++i) {
        if (m_names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return value(i);
    }
    return {};
}

// ---------------------------------------------------------------------------------------------

RowAppender::RowAppender(TableFile& file) : m_file(file)
{
    addNew();
}

RowAppender::~RowAppender()
{
    for (const auto& entry : m_statements)
        sqlite3_finalize(entry.second);
}

// Begins a new row by marking every column unset. Old values may stay in m_values, since update()
// reads only columns whose slot is set, and the text buffers keep their capacity.
void RowAppender::addNew()
{
    const qsizetype count = m_file.columns().size();
    if (m_values.size() != count) {
        m_values = QList<QVariant>(count);
        m_boundText.resize(count);
    }
    m_slots = QList<Slot>(count, Slot::Unset);
}

bool RowAppender::checkPosition(int position)
{
    // update() keeps the set columns as bits of a 64-bit mask, so a column at position 64 or above
    // cannot be set.
    if (position >= 0 && position < m_values.size() && position < 64)
        return true;
    m_error = QStringLiteral("No column %1 in SFTable of %2").arg(position).arg(m_file.path());
    return false;
}

bool RowAppender::setValue(int position, const QVariant& value)
{
    if (!checkPosition(position))
        return false;
    const ColumnInfo& column = m_file.columns().at(position);
    QVariant stored = value;
    if (column.kind == ColumnKind::Text && column.definedSize > 0 && !value.isNull()) {
        const QString text = value.toString();
        // SQLite does not enforce a declared length, so it is done here, counted in UTF-16 units:
        // with size 5, "ABCDEFG" is stored as "ABCDE". The number 123456 would be cut to the text
        // "12345", while a value that fits keeps its type.
        if (text.size() > column.definedSize)
            stored = text.left(column.definedSize);
    }
    m_values[position] = stored;
    m_slots[position] = Slot::Value;
    return true;
}

bool RowAppender::setText(int position, QStringView text)
{
    if (!checkPosition(position))
        return false;
    const ColumnInfo& column = m_file.columns().at(position);
    if (column.kind != ColumnKind::Text)
        return setValue(position, text.toString()); // converted and checked as any value
    if (column.definedSize > 0 && text.size() > column.definedSize)
        text = text.left(column.definedSize);
    // Encoded into the column's own buffer, which keeps its capacity from row to row.
    QByteArray& utf8 = m_boundText[position];
    // Sized for the longest encoding this many characters can have, then cut to what was written:
    // "Zoë" takes 4 bytes for its 3 characters.
    utf8.resize(m_utf8.requiredSpace(text.size()));
    char* end = m_utf8.appendToBuffer(utf8.data(), text);
    utf8.resize(end - utf8.constData());
    // Marks the value as already encoded in m_boundText, so update() binds that buffer and ignores
    // m_values for this column.
    m_slots[position] = Slot::Text;
    return true;
}

bool RowAppender::setValue(const QString& name, const QVariant& value)
{
    const int position = m_file.columnIndex(name);
    if (position < 0) {
        m_error = QStringLiteral("No column %1 in SFTable of %2").arg(name, m_file.path());
        return false;
    }
    return setValue(position, value);
}

// Keeps one prepared INSERT for each set of columns used so far, so rows filled alike are compiled
// once. With columns 0 and 2 set the mask is 1 + 4 = 5 and the statement names those two. Columns
// left out get their default. The destructor finalizes the statements.
sqlite3_stmt* RowAppender::statementFor(quint64 setMask)
{
    for (const auto& entry : std::as_const(m_statements)) {
        if (entry.first == setMask)
            return entry.second;
    }
    QStringList names;
    QStringList marks;
    for (int i = 0; i < m_values.size(); ++i) {
        if (setMask & (quint64(1) << i)) {
            // Column names come from the file, which may come from the handheld: quote them as names.
            QString name = m_file.columns().at(i).name;
            // A quote inside a name is doubled, so a"b becomes "a""b" and cannot end the name
            // early.
            name.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            names.append(QLatin1Char('"') + name + QLatin1Char('"'));
            marks.append(QStringLiteral("?"));
        }
    }
    // Without any column the list would be empty brackets, which SQL does not allow, hence DEFAULT
    // VALUES. Both lists go into one arg() call, so a column named "%2" is not itself taken for a
    // place to fill in.
    const QString sql =
        names.isEmpty() ? QStringLiteral("INSERT INTO SFTable DEFAULT VALUES")
                        : QStringLiteral("INSERT INTO SFTable (%1) VALUES (%2)").arg(names.join(','), marks.join(','));
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_file.m_db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
        m_error = QStringLiteral("Adding a row to %1 failed: %2").arg(m_file.path(), sqliteMessage(m_file.m_db));
        return nullptr;
    }
    m_statements.append({setMask, statement});
    return statement;
}

// Inserts the row collected since the last addNew() and starts the next one. A row that SQLite
// rejects, for instance by a constraint, is dropped as well and has to be set anew.
bool RowAppender::update()
{
    if (!m_file.m_db) {
        m_error = QStringLiteral("Adding a row failed: no table file is open");
        return false;
    }
    quint64 mask = 0;
    for (int i = 0; i < m_slots.size(); ++i) {
        if (m_slots.at(i) != Slot::Unset)
            mask |= quint64(1) << i;
    }
    sqlite3_stmt* statement = statementFor(mask);
    if (!statement)
        return false;
    // SQLite counts parameters from 1. Columns are bound in rising order, the order in which
    // statementFor listed them, so the two loops must stay alike.
    int index = 1;
    for (int i = 0; i < m_slots.size(); ++i) {
        if (m_slots.at(i) == Slot::Value) {
            bindValue(statement, index++, m_values.at(i), &m_boundText[i]);
        } else if (m_slots.at(i) == Slot::Text) {
            const QByteArray& text = m_boundText.at(i);
            // Never null: an empty value is stored as the empty string.
            sqlite3_bind_text(statement, index++, text.isNull() ? "" : text.constData(), int(text.size()),
                              SQLITE_STATIC);
        }
    }
    m_file.m_watch->start();
    const int rc = sqlite3_step(statement);
    // Taken before the calls below, which may replace the connection's last error.
    const QString cause = rc == SQLITE_DONE ? QString() : sqliteMessage(m_file.m_db, m_file.m_watch.get());
    sqlite3_reset(statement);
    // The bindings point into m_boundText, whose buffers the next row overwrites, so none may stay
    // behind in the cached statement.
    sqlite3_clear_bindings(statement);
    addNew();
    if (rc != SQLITE_DONE) {
        m_error = QStringLiteral("Adding a row to %1 failed: %2").arg(m_file.path(), cause);
        return false;
    }
    return true;
}
