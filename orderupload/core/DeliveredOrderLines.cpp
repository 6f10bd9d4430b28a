/*
 * Remembers which order lines already went into an order file and takes them out of the next table
 * received, so that they are not ordered twice. record saves the lines as a pending record,
 * markPublished renames it once the order file has its name, and dropRecord deletes it if that
 * file is given up. leaveOut first settles pending records left behind, then compares the
 * published ones with the received table. The records are files in one folder per device, so they
 * outlast the program's run.
 */
#include "DeliveredOrderLines.h"

#include "DurableFile.h"
#include "FolderPaths.h"
#include "OrderFileBuilder.h"
#include "TableFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUrl>

namespace {

const QString kPublished = QStringLiteral(".mdb");
const QString kPending = QStringLiteral(".pending.mdb");
// The record names its order file in a table of its own beside SFTable.
const QString kNameTable = QStringLiteral("CREATE TABLE OrderFile (path TEXT NOT NULL)");

// The columns of record that received has too, in record's order. A record kept from before the
// order table's layout changed is compared on what both layouts hold: the handheld keeps the
// earlier layout until the table sent back replaces its own.
QStringList commonColumns(const TableFile& record, const TableFile& received)
{
    QStringList names;
    for (const ColumnInfo& column : record.columns()) {
        if (received.columnIndex(column.name) >= 0)
            names.append(column.name);
    }
    return names;
}

// A row as one text: every named column's stored value quoted as SQL writes it, so that text,
// numbers, dates and nulls are told apart and two rows are equal exactly when all their values are.
QString rowKeyExpression(const QStringList& columns)
{
    QStringList parts;
    for (const QString& name : columns)
        parts.append(
            QStringLiteral("quote(\"%1\")").arg(QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\""))));
    // For two columns, a row holding the text 7 and a null becomes '7',NULL while the number 7
    // gives 7,NULL. quote() turns a null into the word NULL, without which the whole joined key
    // would be null.
    return parts.join(QStringLiteral(" || ',' || "));
}

struct Row
{
    qint64 rowid;
    QString key;
};

// Reads each row's content key together with its rowid, which leaveOut later needs to delete
// exactly that row.
bool readRows(TableFile& table, const QStringList& columns, QList<Row>& rows, QString& error)
{
    auto query =
        table.query(QStringLiteral("SELECT rowid, %1 FROM SFTable ORDER BY rowid").arg(rowKeyExpression(columns)));
    while (query->next())
        rows.append({query->value(0).toLongLong(), query->value(1).toString()});
    // The loop also ends when reading fails, so this check tells a complete list from one cut
    // short.
    if (query->hasError()) {
        error = query->errorString();
        return false;
    }
    return true;
}

// Gives an empty string when the record cannot be opened or names no order file; tidyFolder then
// treats the record as one whose order file never appeared.
QString orderFileOf(const QString& record)
{
    TableFile table;
    if (!table.open(record))
        return {};
    auto name = table.query(QStringLiteral("SELECT path FROM OrderFile LIMIT 1"));
    return name->next() ? name->value(0).toString() : QString();
}

QString deviceFolderName(const QString& deviceName)
{
    // Any name becomes one safe file name: dots and tildes too, so no name is "." or "..".
    QByteArray encoded = QUrl::toPercentEncoding(deviceName, {}, ".~");
    // An encoded name over 160 bytes keeps its first 120, a dash and 16 hash digits: 137
    // characters, or 144 with the prefix. The hash covers the whole name, so long names that begin
    // alike still get separate folders.
    if (encoded.size() > 160)
        encoded = encoded.left(120) + '-' +
                  QCryptographicHash::hash(deviceName.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("device-") + QString::fromLatin1(encoded);
}

// Lists the oldest files first, so earlier records claim their rows before later ones in leaveOut.
QStringList recordFiles(const QString& folder, const QString& suffix)
{
    QStringList files;
    const QDir dir(folder);
    for (const QFileInfo& info :
         dir.entryInfoList({QLatin1Char('*') + suffix}, QDir::Files, QDir::Time | QDir::Reversed)) {
        // A pending name ends in .mdb as well, so the search for published records finds it too
        // and it has to be skipped here.
        if (suffix == kPublished && info.fileName().endsWith(kPending))
            continue;
        files.append(info.filePath());
    }
    return files;
}

// Settles records left pending by an interrupted run: if the order file exists the record becomes
// published, otherwise it is deleted. The file operation stands before "&& ok", so it still runs
// for the remaining records after one has failed; error keeps the last problem.
bool tidyFolder(const QString& folder, QString* error)
{
    bool ok = true;
    for (const QString& pending : recordFiles(folder, kPending)) {
        const QString orderFile = orderFileOf(pending);
        QString problem;
        if (!orderFile.isEmpty() && QFileInfo::exists(orderFile)) {
            // The order file took its name before the record was marked.
            QString published = pending;
            // Only the ending changes: orders-1.pending.mdb becomes orders-1.mdb.
            published.chop(kPending.size());
            published += kPublished;
            ok = DurableFile::putInPlace(pending, published, DurableFile::Existing::Replace, &problem) && ok;
        } else {
            ok = DurableFile::remove(pending, &problem) && ok;
        }
        if (!problem.isEmpty() && error)
            *error = problem;
    }
    return ok;
}

} // namespace

DeliveredOrderLines::DeliveredOrderLines(QString dataFolder, QString deviceName)
    : m_dataFolder(std::move(dataFolder)),
      m_folder(FolderPaths::join(FolderPaths::join(m_dataFolder, folderName()), deviceFolderName(deviceName)))
{
}

// Settles the pending records of every device folder. Without a folder of records the list is
// empty and the result is true.
bool DeliveredOrderLines::tidyAll(const QString& dataFolder, QString* error)
{
    bool ok = true;
    const QDir delivered(FolderPaths::join(dataFolder, folderName()));
    for (const QFileInfo& device : delivered.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        ok = tidyFolder(device.filePath(), error) && ok;
    return ok;
}

bool DeliveredOrderLines::fail(const QString& error)
{
    m_error = error;
    return false;
}

// Stores the message for the user and returns -1, which leaveOut's callers can tell from a count
// of zero or more.
int DeliveredOrderLines::unreadable(const QString& error)
{
    m_error = QStringLiteral("The order lines delivered before cannot be compared with the order table received, "
                             "so no order file is written and the handheld keeps its lines: %1")
                  .arg(error);
    return -1;
}

// The hash is taken over the full path, so order files of the same name in different folders get
// separate records. Pending and published paths differ only in their ending, which is what lets
// markPublished and dropRecord find the record again from the order file's path alone.
QString DeliveredOrderLines::recordPath(const QString& orderFile, bool pending) const
{
    const QByteArray hash = QCryptographicHash::hash(orderFile.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return FolderPaths::join(m_folder, QFileInfo(orderFile).fileName() + QLatin1Char('-') + QString::fromLatin1(hash) +
                                           (pending ? kPending : kPublished));
}

QStringList DeliveredOrderLines::records() const
{
    return recordFiles(m_folder, kPublished);
}

// Puts a record kept directly in the data folder into this device's folder, under a name that
// records() lists among the published ones. Having no such record counts as success.
bool DeliveredOrderLines::takeOverFormerRecord()
{
    const QString former = FolderPaths::resolve(FolderPaths::join(m_dataFolder, formerRecord()));
    if (!QFileInfo(former).isFile())
        return true;
    QString error;
    if (!QDir().mkpath(m_folder))
        return fail(QStringLiteral("Cannot make the folder %1").arg(m_folder));
    const QString target = FolderPaths::join(m_folder, QStringLiteral("earlier-order-files.mdb"));
    if (!DurableFile::putInPlace(former, target, DurableFile::Existing::Keep, &error))
        return fail(error);
    return true;
}

// Returns how many lines were deleted from the received table, or -1 on failure. Taking over the
// former record and tidying come before records() is read, because both can add published records
// that must take part in the comparison.
int DeliveredOrderLines::leaveOut(const QString& receivedTable)
{
    m_error.clear();
    if (!takeOverFormerRecord())
        return unreadable(m_error);
    QString tidyError;
    if (!tidyFolder(m_folder, &tidyError))
        return unreadable(tidyError);
    const QStringList recordList = records();
    if (recordList.isEmpty())
        return 0;
    TableFile received;
    // A received table that cannot be opened is the order file builder's to report.
    if (!received.open(receivedTable))
        return 0;
    QString error;
    // Received rows by content, for each set of columns compared; a row left out for one record is
    // not there for the next.
    QHash<QStringList, QHash<QString, QList<qint64>>> availableBy;
    // Rowids claimed so far, shared by all column sets, so one received row cannot stand for lines
    // of two records.
    QSet<qint64> taken;
    const auto untaken = [&taken](const QList<qint64>& ids) {
        QList<qint64> free;
        for (const qint64 id : ids) {
            if (!taken.contains(id))
                free.append(id);
        }
        return free;
    };

    QList<qint64> leftOut;
    QStringList applied;
    for (const QString& recordFile : recordList) {
        TableFile record;
        if (!record.open(recordFile))
            return unreadable(record.errorString());
        const QStringList columns = commonColumns(record, received);
        // Another table altogether on the handheld: none of the recorded lines can be among these.
        if (columns.isEmpty()) {
            applied.append(recordFile);
            continue;
        }
        // The received table is read once per set of columns; records with the same layout share
        // the result.
        if (!availableBy.contains(columns)) {
            QList<Row> rows;
            if (!readRows(received, columns, rows, error))
                return unreadable(error);
            QHash<QString, QList<qint64>>& byContent = availableBy[columns];
            for (const Row& row : std::as_const(rows))
                byContent[row.key].append(row.rowid);
        }
        QHash<QString, QList<qint64>>& available = availableBy[columns];
        QList<Row> recorded;
        if (!readRows(record, columns, recorded, error))
            return unreadable(error);
        // Identical lines are counted, not merged. If a record holds a line twice and the received
        // rows 4, 7 and 9 match it, wanted is 2, rows 4 and 7 are left out, and row 9 stays as a
        // new order line. With only row 4 received, the record would count as applied.
        QHash<QString, int> wanted;
        for (const Row& row : std::as_const(recorded))
            ++wanted[row.key];
        // A record matches as a whole or not at all. The check finishes before any row is claimed,
        // so a record that fails it leaves its rows free for the next.
        bool allThere = true;
        for (auto it = wanted.cbegin(); allThere && it != wanted.cend(); ++it)
            allThere = untaken(available.value(it.key())).size() >= it.value();
        if (!allThere) {
            // Some recorded line is gone: the handheld applied the table sent back.
            applied.append(recordFile);
            continue;
        }
        for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
            for (const qint64 id : untaken(available.value(it.key())).mid(0, it.value())) {
                leftOut.append(id);
                taken.insert(id);
            }
        }
    }
    if (!leftOut.isEmpty()) {
        // One transaction, so a failed delete leaves the received table as it came. The records
        // are kept as well, since the return comes before they are removed.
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
    }
    received.close();
    // Dropped only once the lines left out are gone from the table the order file is built from.
    for (const QString& recordFile : std::as_const(applied)) {
        if (!DurableFile::remove(recordFile, &error))
            return unreadable(error);
    }
    return int(leftOut.size());
}

// Saves the lines of orderFile as a pending record. It has to come before the order file gets its
// name: after an interruption, tidyFolder can then decide by whether that file exists.
bool DeliveredOrderLines::record(const QString& orderFile, const QString& receivedTable, const QString& customerTable)
{
    m_error.clear();
    if (!QDir().mkpath(m_folder))
        return fail(QStringLiteral("Cannot make the folder %1").arg(m_folder));
    const QString target = recordPath(orderFile, true);
    // The copy is worked on under a name that does not end in .mdb, so recordFiles never picks up
    // a half-made record.
    const QString part = target + QStringLiteral(".part");
    // QFile::copy does not overwrite, so a leftover from an interrupted run would make it fail.
    QFile::remove(part);
    if (!QFile::copy(receivedTable, part))
        return fail(QStringLiteral("Cannot copy %1 to %2").arg(receivedTable, part));
    // The copy takes over the permissions of the received table; it must be writable for the
    // deletions below.
    QFile::setPermissions(part, QFile::ReadOwner | QFile::WriteOwner);
    {
        // The customer database is attached before the transaction and detached after the commit,
        // because SQLite refuses to detach inside one. The table's scope ends before the file is
        // put in place.
        TableFile next;
        // Only the lines the order file carries.
        const bool ok = next.open(part) && next.execute(OrderFileBuilder::attachCustomers(), {customerTable}) &&
                        next.beginTransaction() &&
                        next.execute(QStringLiteral("DELETE FROM SFTable WHERE O_CUSTID IS NULL OR NOT (%1)")
                                         .arg(OrderFileBuilder::carriedLines())) &&
                        next.execute(kNameTable) &&
                        next.execute(QStringLiteral("INSERT INTO OrderFile (path) VALUES (?)"), {orderFile}) &&
                        next.commit() && next.execute(QStringLiteral("DETACH DATABASE customers"));
        if (!ok) {
            const QString error = next.errorString();
            next.close();
            QFile::remove(part);
            return fail(QStringLiteral("Cannot record the lines of %1: %2").arg(orderFile, error));
        }
    }
    QString error;
    if (!DurableFile::putInPlace(part, target, DurableFile::Existing::Replace, &error)) {
        QFile::remove(part);
        return fail(error);
    }
    return true;
}

// To be called once the order file has its name. If the program ends before this, tidyFolder makes
// the same change on the next pass.
bool DeliveredOrderLines::markPublished(const QString& orderFile)
{
    QString error;
    if (!DurableFile::putInPlace(recordPath(orderFile, true), recordPath(orderFile, false),
                                 DurableFile::Existing::Replace, &error))
        return fail(error);
    return true;
}

// Removes only the pending record; one already marked as published stays.
bool DeliveredOrderLines::dropRecord(const QString& orderFile)
{
    QString error;
    if (!DurableFile::remove(recordPath(orderFile, true), &error))
        return fail(error);
    return true;
}

// Deletes the device's records, pending and published alike, since both end in .mdb. A failure
// does not stop the loop, and m_error keeps the last one.
bool DeliveredOrderLines::forget()
{
    m_error.clear();
    bool ok = true;
    const QDir dir(m_folder);
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*.mdb")}, QDir::Files)) {
        if (!QFile::remove(info.filePath()))
            ok = fail(QStringLiteral("Cannot delete %1").arg(info.filePath()));
    }
    QString error;
    // A device without a folder has nothing to forget, so this is skipped and the result stays
    // true.
    if (QFileInfo(m_folder).isDir() && !DurableFile::syncFolder(m_folder, &error))
        ok = fail(error);
    return ok;
}
