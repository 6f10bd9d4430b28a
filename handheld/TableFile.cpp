#include "TableFile.h"

#include "FolderPaths.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

namespace {

const char* const kTableName = "SFTable";
const int kBusyTimeoutMs = 1000;

QString sqliteMessage(sqlite3* db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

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
    static const QRegularExpression size(QStringLiteral("\\(\\s*(\\d+)\\s*\\)"));
    const auto match = size.match(declaredType);
    if (info.kind == ColumnKind::Text && match.hasMatch())
        info.definedSize = match.captured(1).toInt();
    return info;
}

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
        return sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::QDateTime: {
        const QByteArray text = value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        return sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    default: {
        if (holder) {
            *holder = value.toString().toUtf8();
            return sqlite3_bind_text(statement, index, holder->constData(), int(holder->size()), SQLITE_STATIC);
        }
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    }
}

QVariant dateTimeFromText(const QString& text)
{
    const QString trimmed = text.trimmed();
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

TableFile::TableFile() = default;

TableFile::~TableFile()
{
    close();
}

bool TableFile::fail(const QString& operation)
{
    m_error = operation + QStringLiteral(": ") + sqliteMessage(m_db);
    return false;
}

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
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    // A received file may bring triggers or views of its own; they must not run functions of ours.
    sqlite3_exec(m_db, "PRAGMA trusted_schema = OFF", nullptr, nullptr, nullptr);
    sqlite3_extended_result_codes(m_db, 1);
    if (!loadColumns()) {
        const int code = sqlite3_errcode(m_db) & 0xff;
        const QString cause = m_error;
        close();
        m_locked = code == SQLITE_BUSY || code == SQLITE_LOCKED;
        m_error = QStringLiteral("Cannot open the table file %1: %2").arg(m_path, cause);
        return false;
    }
    return true;
}

bool TableFile::isTableFile(const QString& path, QString& error)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                              nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_exec(db, "PRAGMA trusted_schema = OFF", nullptr, nullptr, nullptr);
        sqlite3_stmt* statement = nullptr;
        ok = sqlite3_prepare_v2(db, "SELECT count(*) FROM pragma_table_info(?1)", -1, &statement, nullptr) ==
                 SQLITE_OK &&
             sqlite3_bind_text(statement, 1, kTableName, -1, SQLITE_STATIC) == SQLITE_OK &&
             sqlite3_step(statement) == SQLITE_ROW;
        if (ok && sqlite3_column_int(statement, 0) == 0) {
            error = QStringLiteral("not a table file (no table SFTable)");
            sqlite3_finalize(statement);
            sqlite3_close_v2(db);
            return false;
        }
        sqlite3_finalize(statement);
    }
    if (!ok)
        error = sqliteMessage(db);
    sqlite3_close_v2(db);
    return ok;
}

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
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_columns.clear();
}

QString TableFile::translateCommand(const QString& command)
{
    // The handheld tables' old dialect deletes with "Delete * from"; SQLite has no '*' there.
    static const QRegularExpression deleteStar(QStringLiteral("^\\s*delete\\s+\\*\\s+from\\b"),
                                               QRegularExpression::CaseInsensitiveOption);
    QString translated = command;
    translated.replace(deleteStar, QStringLiteral("DELETE FROM"));
    return translated;
}

bool TableFile::execute(const QString& command)
{
    if (!m_db) {
        m_error = QStringLiteral("Cannot run a command: no table file is open");
        return false;
    }
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, translateCommand(command).toUtf8().constData(), nullptr, nullptr, &message);
    m_locked = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
    if (rc != SQLITE_OK) {
        m_error = QStringLiteral("Command \"%1\" failed on %2: %3")
                      .arg(command, m_path, message ? QString::fromUtf8(message) : sqliteMessage(m_db));
        sqlite3_free(message);
        return false;
    }
    return true;
}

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
    int rc;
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

bool TableFile::beginTransaction()
{
    return execute(QStringLiteral("BEGIN IMMEDIATE"));
}

bool TableFile::commit()
{
    return execute(QStringLiteral("COMMIT"));
}

void TableFile::rollback()
{
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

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
    return std::unique_ptr<TableQuery>(new TableQuery(statement, QString()));
}

std::unique_ptr<RowAppender> TableFile::appender()
{
    return std::unique_ptr<RowAppender>(new RowAppender(*this));
}

// ---------------------------------------------------------------------------------------------

TableQuery::TableQuery(sqlite3_stmt* statement, QString error) : m_statement(statement), m_error(std::move(error))
{
    if (!m_statement) {
        m_done = true;
        return;
    }
    const int count = sqlite3_column_count(m_statement);
    for (int i = 0; i < count; ++i) {
        m_names.append(QString::fromUtf8(sqlite3_column_name(m_statement, i)));
        m_isDateTime.append(isDateTimeType(sqlite3_column_decltype(m_statement, i)));
    }
    m_lastDateTime.resize(count);
}

TableQuery::~TableQuery()
{
    sqlite3_finalize(m_statement);
}

bool TableQuery::next()
{
    if (m_done)
        return false;
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    m_done = true;
    if (rc != SQLITE_DONE)
        m_error = QStringLiteral("Reading query results failed: %1")
                      .arg(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_statement))));
    return false;
}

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
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        const int size = sqlite3_column_bytes(m_statement, column);
        if (!m_isDateTime.at(column))
            return QString::fromUtf8(text, size);
        auto& last = m_lastDateTime[column];
        if (last.second.isNull() || last.first != QByteArrayView(text, size))
            last = {QByteArray(text, size), dateTimeFromText(QString::fromUtf8(text, size))};
        return last.second;
    }
    }
}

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

void RowAppender::addNew()
{
    const qsizetype count = m_file.columns().size();
    m_values = QList<QVariant>(count);
    m_isSet = QList<bool>(count, false);
}

bool RowAppender::setValue(int position, const QVariant& value)
{
    if (position < 0 || position >= m_values.size() || position >= 64) {
        m_error = QStringLiteral("No column %1 in SFTable of %2").arg(position).arg(m_file.path());
        return false;
    }
    const ColumnInfo& column = m_file.columns().at(position);
    QVariant stored = value;
    if (column.kind == ColumnKind::Text && column.definedSize > 0 && !value.isNull()) {
        const QString text = value.toString();
        if (text.size() > column.definedSize)
            stored = text.left(column.definedSize);
    }
    m_values[position] = stored;
    m_isSet[position] = true;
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
            name.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            names.append(QLatin1Char('"') + name + QLatin1Char('"'));
            marks.append(QStringLiteral("?"));
        }
    }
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

bool RowAppender::update()
{
    if (!m_file.m_db) {
        m_error = QStringLiteral("Adding a row failed: no table file is open");
        return false;
    }
    quint64 mask = 0;
    for (int i = 0; i < m_isSet.size(); ++i) {
        if (m_isSet.at(i))
            mask |= quint64(1) << i;
    }
    sqlite3_stmt* statement = statementFor(mask);
    if (!statement)
        return false;
    m_boundText.resize(m_values.size());
    int index = 1;
    for (int i = 0; i < m_values.size(); ++i) {
        if (m_isSet.at(i))
            bindValue(statement, index++, m_values.at(i), &m_boundText[i]);
    }
    const int rc = sqlite3_step(statement);
    const QString cause = rc == SQLITE_DONE ? QString() : sqliteMessage(m_file.m_db);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    addNew();
    if (rc != SQLITE_DONE) {
        m_error = QStringLiteral("Adding a row to %1 failed: %2").arg(m_file.path(), cause);
        return false;
    }
    return true;
}
