/*
 * Creates, prints and edits the handheld's table files, each an SQLite database whose rows are
 * reached through SFTable. Reading mostly goes through TableFile, while creating a table and
 * changing a purchase order number use the SQLite API directly. The operations that change tables
 * take the folder lock first and hold it until they return; show and deviceName read without it. A
 * failing operation leaves its message in m_error and returns false, so errorString() is
 * meaningful only after a false result.
 */
#include "DeviceTables.h"

#include "FolderPaths.h"
#include "LinkProtocol.h"
#include "TableFile.h"
#include "TableFiles.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTextStream>

#include <sqlite3.h>

namespace {

// Null is tested before the type, so a null field prints as NULL while an empty text prints as
// nothing between its tabs.
QString fieldText(const QVariant& value)
{
    if (value.isNull())
        return QStringLiteral("NULL");
    switch (value.metaType().id()) {
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Fifteen significant digits hide binary rounding noise: a sum stored as 0.30000000000000004
    // prints as 0.3.
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', 15);
    default:
        return value.toString();
    }
}

// The parts list holds prices and limits as text, the order line as numbers.
QVariant number(const QVariant& text, bool integer)
{
    // A null value turns into an empty string here, which no parse below accepts, so null, blank
    // and non-numeric text all come back as a null QVariant rather than as 0.
    const QString trimmed = text.toString().trimmed();
    bool ok = false;
    if (integer) {
        // The whole text must be an integer: "12" gives 12, but "12.5" gives null and is not
        // rounded.
        const qlonglong value = QLocale::c().toLongLong(trimmed, &ok);
        return ok ? QVariant(value) : QVariant();
    }
    // The C locale goes first, so "12.50" is 12.5 whatever the system settings. Only text it
    // refuses, such as "12,50", is tried with the system locale, which yields 12.5 where the
    // decimal sign is a comma.
    double value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok)
        value = QLocale::system().toDouble(trimmed, &ok);
    return ok ? QVariant(value) : QVariant();
}

} // namespace

DeviceTables::DeviceTables(QString folder) : m_folder(std::move(folder)) {}

QStringList DeviceTables::tableNames()
{
    return TableFiles::handheldTables();
}

QString DeviceTables::tablePath(const QString& table) const
{
    return FolderPaths::resolve(FolderPaths::join(m_folder, TableFiles::onHandheld(table)));
}

std::unique_ptr<QLockFile> DeviceTables::lockFolder(const QString& folder, QString& error)
{
    auto lock = std::make_unique<QLockFile>(FolderPaths::join(folder, QStringLiteral(".handheld.lock")));
    // Never stale by age, as a HotSync may wait long for the program; one whose process died is taken over.
    lock->setStaleLockTime(0);
    // A timeout of 0 means one attempt without waiting. The caller owns the returned lock and must
    // keep the pointer for as long as it works on the tables, since destroying a QLockFile
    // releases it.
    if (lock->tryLock(0))
        return lock;
    switch (lock->error()) {
    case QLockFile::LockFailedError:
        error = QStringLiteral("The handheld is in a HotSync; try again when it has finished.");
        break;
    case QLockFile::PermissionError:
        error = QStringLiteral("Locking the handheld folder %1 failed: no permission to create %2")
                    .arg(folder, lock->fileName());
        break;
    default:
        error =
            QStringLiteral("Locking the handheld folder %1 failed: %2 cannot be created").arg(folder, lock->fileName());
        break;
    }
    return nullptr;
}

std::unique_ptr<QLockFile> DeviceTables::lockFolder()
{
    // Hands m_error to the static version, so a caller that gets null only has to return false;
    // the message is already in place.
    return lockFolder(m_folder, m_error);
}

// The constant false result lets callers record the message and leave in one statement. Nothing
// clears m_error on success.
bool DeviceTables::fail(const QString& error)
{
    m_error = error;
    return false;
}

bool DeviceTables::checkFolder()
{
    if (!QFileInfo(m_folder).isDir())
        return fail(
            QStringLiteral("The handheld folder %1 does not exist (run \"handheld init\" first)").arg(m_folder));
    return true;
}

// Replaces the table's file with a new one built from the SQL definition in the program's
// resources. The definition is opened before the old file is removed, so a table without a
// definition leaves an existing file untouched.
bool DeviceTables::createTable(const QString& table)
{
    QFile definition(QStringLiteral(":/schema/%1.sql").arg(table));
    if (!definition.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Creating table %1 failed: no definition").arg(table));
    const QString path = tablePath(table);
    if (QFile::exists(path) && !QFile::remove(path))
        return fail(QStringLiteral("Creating table %1 failed: %2 cannot be replaced").arg(table, path));
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, definition.readAll().constData(), nullptr, nullptr, nullptr);
    // The message belongs to the connection, so it is copied before the close. The close also runs
    // after a failed open, because SQLite usually hands out a handle even then and accepts a null
    // one.
    const QString error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        return fail(QStringLiteral("Creating table %1 in %2 failed: %3").arg(table, path, error));
    return true;
}

bool DeviceTables::init(const UserInfo* user)
{
    // The folder has to exist before the lock is taken, as the lock file is created inside it.
    if (!QDir().mkpath(m_folder))
        return fail(QStringLiteral("Creating the handheld folder %1 failed").arg(m_folder));
    const auto lock = lockFolder();
    if (!lock)
        return false;
    // Existing tables are replaced too, so running this on a folder in use empties it.
    for (const QString& table : tableNames()) {
        if (!createTable(table))
            return false;
    }
    if (!user)
        return true;
    TableFile file;
    if (!file.open(tablePath(TableFiles::userInfoTable())))
        return fail(file.errorString());
    auto appender = file.appender();
    appender->addNew();
    // The chain stops at the first value that is refused, so the appender's error describes that
    // one. The row is stored only by the final update().
    const bool ok = appender->setValue(QStringLiteral("U_USERNAME"), user->userName) &&
                    appender->setValue(QStringLiteral("U_ADDRESS"), user->address) &&
                    appender->setValue(QStringLiteral("U_CSZ"), user->csz) &&
                    appender->setValue(QStringLiteral("U_PHONE"), user->phone) &&
                    appender->setValue(QStringLiteral("U_FAX"), user->fax) && appender->update();
    if (!ok)
        return fail(QStringLiteral("Writing the user details failed: %1").arg(appender->errorString()));
    return true;
}

QString DeviceTables::deviceName() const
{
    TableFile file;
    if (QFile::exists(tablePath(TableFiles::userInfoTable())) && file.open(tablePath(TableFiles::userInfoTable()))) {
        // The comparison drops null names as well as empty ones, because NULL <> '' is not true in
        // SQL. A user row without a name therefore counts as no user.
        const auto rows = file.query(QStringLiteral("SELECT U_USERNAME FROM SFTable WHERE U_USERNAME <> '' LIMIT 1"));
        if (rows->next())
            return rows->value(0).toString();
    }
    // The canonical path resolves links and relative parts, so the same folder gives the same name
    // however it was typed.
    return QFileInfo(m_folder).canonicalFilePath();
}

bool DeviceTables::show(const QString& table, QTextStream& out)
{
    if (!checkFolder())
        return false;
    // The name check stands first, so no path is built from a name that LinkProtocol refuses.
    if (!LinkProtocol::isValidTableName(table) || !QFile::exists(tablePath(table)))
        return fail(QStringLiteral("There is no table %1 on the handheld in %2").arg(table, m_folder));
    TableFile file;
    if (!file.open(tablePath(table)))
        return fail(file.errorString());
    auto rows = file.query(QStringLiteral("SELECT * FROM SFTable"));
    out << rows->columnNames().join(QLatin1Char('\t')) << '\n';
    while (rows->next()) {
        QStringList fields;
        for (int i = 0; i < rows->columnCount(); ++i)
            fields << fieldText(rows->value(i));
        out << fields.join(QLatin1Char('\t')) << '\n';
    }
    // The loop ends the same way at the last row and on a read error; only this test tells them
    // apart. Rows printed before the error stay in the output.
    if (rows->hasError())
        return fail(rows->errorString());
    return true;
}

bool DeviceTables::setPurchaseOrder(const QString& customerId, const QString& purchaseOrder)
{
    if (!checkFolder())
        return false;
    const auto lock = lockFolder();
    if (!lock)
        return false;
    const QString path = tablePath(TableFiles::customersTable());
    int limit = 0;
    {
        // This block reads only the column's defined size, and its end closes the file before the
        // separate SQLite connection below opens it for writing.
        TableFile file;
        if (!file.open(path))
            return fail(file.errorString());
        const int column = file.columnIndex(QStringLiteral("C_CUSTPO"));
        if (column < 0)
            return fail(QStringLiteral("The customer table in %1 has no column C_CUSTPO").arg(path));
        limit = file.columns().at(column).definedSize;
    }
    // A size of 0 sets no limit. With a limit of 10, ten characters pass and eleven are refused
    // before anything is written.
    if (limit > 0 && purchaseOrder.size() > limit)
        return fail(QStringLiteral("The purchase order number \"%1\" is longer than %2 characters")
                        .arg(purchaseOrder)
                        .arg(limit));

    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* statement = nullptr;
    // Each step runs only if the one before succeeded. After a failure the statement is still
    // null, which sqlite3_finalize accepts, so the cleanup below serves all paths.
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(db, "UPDATE SFTable SET C_CUSTPO = ?1 WHERE C_CUSTID = ?2", -1, &statement, nullptr);
    if (rc == SQLITE_OK) {
        const QByteArray po = purchaseOrder.toUtf8();
        const QByteArray id = customerId.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since po and id end with this block while
        // the statement lives until it is finalized.
        sqlite3_bind_text(statement, 1, po.constData(), int(po.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(statement) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    }
    // The count and the message are both read from the connection, so they must be taken before it
    // is closed. The statement is finalized first because sqlite3_close refuses a connection that
    // still has one.
    const int changed = rc == SQLITE_OK ? sqlite3_changes(db) : 0;
    const QString error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        return fail(QStringLiteral("Entering the purchase order number in %1 failed: %2").arg(path, error));
    // An UPDATE that matches no row still succeeds, so the row count is what reveals an unknown
    // customer. Entering the number already stored counts as a change.
    if (changed == 0)
        return fail(QStringLiteral("There is no customer %1 on the handheld").arg(customerId));
    return true;
}

// Works in three stages: find the customer, build all lines from the parts list, then write them
// in one transaction. A part named twice gives two lines; quantities are not added up.
bool DeviceTables::addOrder(const QString& customerId, const QList<OrderEntry>& entries)
{
    if (!checkFolder())
        return false;
    const auto lock = lockFolder();
    if (!lock)
        return false;
    QString customer;
    {
        TableFile file;
        if (!file.open(tablePath(TableFiles::customersTable())))
            return fail(file.errorString());
        auto rows = file.query(QStringLiteral("SELECT C_CUSTID FROM SFTable WHERE C_CUSTID = ?"), {customerId});
        if (!rows->next())
            return fail(rows->hasError() ? rows->errorString()
                                         : QStringLiteral("There is no customer %1 on the handheld").arg(customerId));
        customer = rows->value(0).toString();
    }

    // Every line is checked and filled before anything is written.
    QList<QVariantMap> lines;
    {
        TableFile parts;
        if (!parts.open(tablePath(TableFiles::partsTable())))
            return fail(parts.errorString());
        for (const OrderEntry& entry : entries) {
            bool isNumber = false;
            const qlonglong quantity = QLocale::c().toLongLong(entry.quantity.trimmed(), &isNumber);
            // Zero is accepted; "-1", "2.5" and an empty quantity are refused.
            if (!isNumber || quantity < 0)
                return fail(QStringLiteral("The quantity \"%1\" for part %2 is not a whole number")
                                .arg(entry.quantity, entry.partNumber));
            auto rows = parts.query(QStringLiteral("SELECT P_PARTNUM, P_APARTNUM, P_DESCRIP1, P_DESCRIP2, P_UNTPRICE, "
                                                   "P_LOCATION, P_MIN, P_MAX FROM SFTable WHERE P_PARTNUM = ? LIMIT 1"),
                                    {entry.partNumber});
            if (!rows->next())
                return fail(rows->hasError()
                                ? rows->errorString()
                                : QStringLiteral("There is no part %1 on the handheld").arg(entry.partNumber));
            const QVariant price = number(rows->value(4), false);
            QVariantMap line;
            line[QStringLiteral("O_CUSTID")] = customer;
            line[QStringLiteral("O_PARTNUM")] = rows->value(0);
            line[QStringLiteral("O_APARTNUM")] = rows->value(1);
            line[QStringLiteral("O_ORDERQTY")] = quantity;
            line[QStringLiteral("O_DESCRIP1")] = rows->value(2);
            line[QStringLiteral("O_DESCRIP2")] = rows->value(3);
            line[QStringLiteral("O_UNTPRICE")] = price;
            // A price of 12.5 and a quantity of 3 give 37.5. Without a readable price the total is
            // null as well, not 0.
            line[QStringLiteral("O_TOTPRICE")] = price.isNull() ? QVariant() : QVariant(price.toDouble() * quantity);
            line[QStringLiteral("O_LOCATION")] = rows->value(5);
            line[QStringLiteral("O_MIN")] = number(rows->value(6), true);
            line[QStringLiteral("O_MAX")] = number(rows->value(7), true);
            line[QStringLiteral("O_ORDRDATE")] = QDate::currentDate();
            lines.append(line);
        }
    }

    TableFile order;
    if (!order.open(tablePath(TableFiles::ordersTable())) || !order.beginTransaction())
        return fail(order.errorString());
    {
        auto appender = order.appender();
        for (const QVariantMap& line : lines) {
            appender->addNew();
            for (auto it = line.begin(); it != line.end(); ++it) {
                // Null values are skipped, so those columns keep what addNew() gave them.
                if (!it.value().isNull() && !appender->setValue(it.key(), it.value())) {
                    // The message is copied first because the reset destroys the appender, which
                    // is let go before the transaction is rolled back. The rollback also removes
                    // lines already added in this call.
                    const QString error = appender->errorString();
                    appender.reset();
                    order.rollback();
                    return fail(QStringLiteral("Entering the order line failed: %1").arg(error));
                }
            }
            if (!appender->update()) {
                const QString error = appender->errorString();
                appender.reset();
                order.rollback();
                return fail(QStringLiteral("Entering the order line failed: %1").arg(error));
            }
        }
    }
    // The block above has ended the appender by now, so the commit runs with no row writer open.
    if (!order.commit())
        return fail(order.errorString());
    return true;
}
