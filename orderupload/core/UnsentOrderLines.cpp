/*
 * Splits the received order table by deletion: it counts the lines that must stay, copies the
 * table to a temporary file, deletes the carried lines there and moves the result to its final
 * name. With nothing to keep it writes no table. m_kept links prepare() to tableToSend(), so
 * prepare() has to run first.
 */
#include "UnsentOrderLines.h"

#include "DurableFile.h"
#include "FolderPaths.h"
#include "OrderFileBuilder.h"
#include "TableFile.h"
#include "TableFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

UnsentOrderLines::UnsentOrderLines(QString workPath) : m_workPath(std::move(workPath)) {}

// With m_kept at 0 tableToSend() names the empty table after a failure too, so the caller has to
// check for -1 before using it.
int UnsentOrderLines::fail(const QString& error)
{
    m_error = error;
    m_kept = 0;
    return -1;
}

int UnsentOrderLines::prepare()
{
    m_kept = 0;
    m_error.clear();
    QString customerPath;
    {
        TableFile customers;
        if (!customers.open(FolderPaths::join(m_workPath, TableFiles::forReading(TableFiles::customers()))))
            return fail(customers.errorString());
        customerPath = customers.path();
    }

    // The received table itself, less the lines the order file carries: every other line goes
    // back exactly as the handheld held it.
    const QString received =
        FolderPaths::resolve(FolderPaths::join(m_workPath, TableFiles::forReading(TableFiles::orders())));
    const QString target = FolderPaths::join(m_workPath, unsentTable());
    const QString temporary = target + QStringLiteral(".part");
    QDir().mkpath(QFileInfo(target).absolutePath());
    // QFile::copy() does not overwrite, so a temporary file left by an earlier run would make the
    // copy below fail.
    QFile::remove(temporary);
    if (!QFileInfo(received).isFile())
        return fail(QStringLiteral("Cannot open the table file %1: the file does not exist").arg(received));
    // Mostly every line goes into the order file: then there is nothing to copy.
    {
        TableFile lines;
        if (!lines.open(received) || !lines.execute(OrderFileBuilder::attachCustomers(), {customerPath}))
            return fail(lines.errorString());
        // A null O_CUSTID needs its own test: in SQL a comparison with NULL gives NULL, and NOT
        // NULL is again NULL, so NOT alone could miss such lines.
        auto count = lines.query(QStringLiteral("SELECT count(*) FROM SFTable WHERE O_CUSTID IS NULL OR NOT (%1)")
                                     .arg(OrderFileBuilder::carriedLines()));
        if (!count->next())
            return fail(count->errorString());
        if (count->value(0).toInt() == 0)
            return 0;
    }
    if (!QFile::copy(received, temporary))
        return fail(QStringLiteral("Cannot copy %1 to %2").arg(received, temporary));
    // The copy takes over the permissions of its source; the DELETE below needs the file writable.
    QFile::setPermissions(temporary, QFile::ReadOwner | QFile::WriteOwner);

    TableFile kept;
    if (!kept.open(temporary) || !kept.execute(OrderFileBuilder::attachCustomers(), {customerPath}) ||
        !kept.beginTransaction() ||
        !kept.execute(QStringLiteral("DELETE FROM SFTable WHERE %1").arg(OrderFileBuilder::carriedLines())) ||
        !kept.commit())
        return fail(kept.errorString());
    {
        // Counted in the copy after the commit: of 10 lines with 7 carried, m_kept becomes 3. The
        // block ends the query before the table is closed.
        auto count = kept.query(QStringLiteral("SELECT count(*) FROM SFTable"));
        if (!count->next())
            return fail(count->errorString());
        m_kept = count->value(0).toInt();
    }
    // Closed before the move, so that the file is no longer in use when it changes its name.
    kept.close();

    if (m_kept == 0) {
        QFile::remove(temporary);
        return 0;
    }
    QString error;
    if (!DurableFile::putInPlace(temporary, target, DurableFile::Existing::Replace, &error)) {
        QFile::remove(temporary);
        return fail(error);
    }
    return m_kept;
}
