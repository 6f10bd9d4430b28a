#include "DeliveredOrderLines.h"

#include "FolderPaths.h"
#include "TableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cstdio>

namespace {

const QString kReceived = QStringLiteral("order.mdb");

QStringList columnNames(const TableFile& table)
{
    QStringList names;
    for (const ColumnInfo& column : table.columns())
        names.append(column.name);
    return names;
}

// A row as one text: every column's stored value quoted as SQL writes it, so that text, numbers,
// dates and nulls are told apart and two rows are equal exactly when all their values are.
QString rowKeyExpression(const TableFile& table)
{
    QStringList parts;
    for (const QString& name : columnNames(table))
        parts.append(
            QStringLiteral("quote(\"%1\")").arg(QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\""))));
    return parts.join(QStringLiteral(" || ',' || "));
}

struct Row
{
    qint64 rowid;
    QString key;
};

bool readRows(TableFile& table, QList<Row>& rows, QString& error)
{
    auto query =
        table.query(QStringLiteral("SELECT rowid, %1 FROM SFTable ORDER BY rowid").arg(rowKeyExpression(table)));
    while (query->next())
        rows.append({query->value(0).toLongLong(), query->value(1).toString()});
    if (query->hasError()) {
        error = query->errorString();
        return false;
    }
    return true;
}

bool countRows(TableFile& table, QHash<QString, int>& counts, QString& error)
{
    QList<Row> rows;
    if (!readRows(table, rows, error))
        return false;
    for (const Row& row : std::as_const(rows))
        ++counts[row.key];
    return true;
}

} // namespace

DeliveredOrderLines::DeliveredOrderLines(QString workPath) : m_workPath(std::move(workPath)) {}

QString DeliveredOrderLines::path(const QString& name) const
{
    return FolderPaths::resolve(FolderPaths::join(m_workPath, name));
}

bool DeliveredOrderLines::fail(const QString& error)
{
    m_error = error;
    return false;
}

int DeliveredOrderLines::unreadable(const QString& error)
{
    m_error = QStringLiteral("The order lines delivered before cannot be left out: %1").arg(error);
    return -1;
}

int DeliveredOrderLines::leaveOut()
{
    m_error.clear();
    const QString record = path(recordTable());
    if (!QFileInfo::exists(record))
        return 0;
    TableFile received;
    if (!received.open(path(kReceived)))
        return 0;
    QHash<QString, int> delivered;
    {
        TableFile table;
        QString error;
        if (!table.open(record))
            return unreadable(table.errorString());
        // Another table design on the handheld: none of the recorded lines can be among these.
        if (columnNames(table) != columnNames(received)) {
            table.close();
            received.close();
            forget();
            return 0;
        }
        if (!countRows(table, delivered, error))
            return unreadable(error);
    }

    QList<Row> rows;
    QString error;
    if (!readRows(received, rows, error))
        return 0;
    QList<qint64> leftOut;
    QHash<QString, int> wanted = delivered;
    for (const Row& row : std::as_const(rows)) {
        auto it = wanted.find(row.key);
        if (it != wanted.end() && it.value() > 0) {
            leftOut.append(row.rowid);
            --it.value();
        }
    }
    qsizetype recorded = 0;
    for (const int count : std::as_const(delivered))
        recorded += count;
    if (leftOut.size() < recorded) {
        // Some recorded line is gone: the handheld applied the table sent back.
        received.close();
        forget();
        return 0;
    }
    if (!received.beginTransaction())
        return unreadable(received.errorString());
    for (const qint64 rowid : std::as_const(leftOut)) {
        if (!received.execute(QStringLiteral("DELETE FROM SFTable WHERE rowid = ?"), {rowid})) {
            received.rollback();
            return unreadable(received.errorString());
        }
    }
    if (!received.commit())
        return unreadable(received.errorString());
    return int(leftOut.size());
}

bool DeliveredOrderLines::remember(const QString& keptTable, bool withLinesLeftOut)
{
    m_error.clear();
    const QString record = FolderPaths::join(m_workPath, recordTable());
    const QString earlier = path(recordTable());
    const QString part = record + QStringLiteral(".part");
    QDir().mkpath(QFileInfo(record).absolutePath());
    QFile::remove(part);
    if (!QFile::copy(path(kReceived), part))
        return fail(QStringLiteral("Cannot copy %1 to %2").arg(path(kReceived), part));
    QFile::setPermissions(part, QFile::ReadOwner | QFile::WriteOwner);
    {
        QHash<QString, int> kept;
        QString error;
        if (!keptTable.isEmpty()) {
            TableFile keptFile;
            if (!keptFile.open(path(keptTable)) || !countRows(keptFile, kept, error))
                return fail(error.isEmpty() ? keptFile.errorString() : error);
        }

        TableFile next;
        QList<Row> rows;
        // Only lines kept on the handheld are taken out; mostly there are none.
        if (!next.open(part) || (!kept.isEmpty() && !readRows(next, rows, error)))
            return fail(error.isEmpty() ? next.errorString() : error);
        if (withLinesLeftOut && !next.execute(QStringLiteral("ATTACH DATABASE ? AS earlier"), {earlier}))
            return fail(next.errorString());
        if (!next.beginTransaction())
            return fail(next.errorString());
        for (const Row& row : std::as_const(rows)) {
            auto it = kept.find(row.key);
            if (it == kept.end() || it.value() == 0)
                continue;
            --it.value();
            if (!next.execute(QStringLiteral("DELETE FROM SFTable WHERE rowid = ?"), {row.rowid})) {
                next.rollback();
                return fail(next.errorString());
            }
        }
        if (withLinesLeftOut &&
            !next.execute(QStringLiteral("INSERT INTO main.SFTable SELECT * FROM earlier.SFTable"))) {
            next.rollback();
            return fail(next.errorString());
        }
        if (!next.commit())
            return fail(next.errorString());
    }
    // In one step, so that a crash leaves either the old record or the new one.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(record).constData()) != 0)
        return fail(QStringLiteral("Cannot put %1 in place").arg(record));
    return true;
}

bool DeliveredOrderLines::forget()
{
    const QString record = path(recordTable());
    if (!QFileInfo::exists(record) || QFile::remove(record))
        return true;
    return fail(QStringLiteral("Cannot delete %1").arg(record));
}
