#include "UnsentOrderLines.h"

#include "FolderPaths.h"
#include "TableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

UnsentOrderLines::UnsentOrderLines(QString workPath)
    : m_workPath(std::move(workPath))
{
}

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
    QVariantList ordering;
    {
        TableFile customers;
        if (!customers.open(FolderPaths::join(m_workPath, QStringLiteral("customer.mdb"))))
            return fail(customers.errorString());
        auto query = customers.query(QStringLiteral("SELECT C_CUSTID FROM SFTable WHERE C_CUSTPO IS NOT NULL"));
        // The order file builder looks a customer without a code up as empty text; so does this.
        while (query->next())
            ordering.append(query->value(0).toString());
        if (query->hasError())
            return fail(query->errorString());
    }

    // The received table itself, less the lines the order file carries: every other line goes
    // back exactly as the handheld held it.
    const QString received = FolderPaths::resolve(FolderPaths::join(m_workPath, QStringLiteral("order.mdb")));
    const QString target = FolderPaths::join(m_workPath, unsentTable());
    const QString temporary = target + QStringLiteral(".part");
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::remove(temporary);
    if (!QFileInfo(received).isFile())
        return fail(QStringLiteral("Cannot open the table file %1: the file does not exist").arg(received));
    if (!QFile::copy(received, temporary))
        return fail(QStringLiteral("Cannot copy %1 to %2").arg(received, temporary));
    QFile::setPermissions(temporary, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    TableFile kept;
    if (!kept.open(temporary) || !kept.beginTransaction())
        return fail(kept.errorString());
    for (const QVariant& customer : std::as_const(ordering)) {
        if (!kept.execute(QStringLiteral("DELETE FROM SFTable WHERE O_CUSTID = ? COLLATE NOCASE"), {customer}))
            return fail(kept.errorString());
    }
    if (!kept.commit())
        return fail(kept.errorString());
    {
        auto count = kept.query(QStringLiteral("SELECT count(*) FROM SFTable"));
        if (!count->next())
            return fail(count->errorString());
        m_kept = count->value(0).toInt();
    }
    kept.close();

    if (m_kept == 0) {
        QFile::remove(temporary);
        return 0;
    }
    QFile::remove(target);
    if (!QFile::rename(temporary, target))
        return fail(QStringLiteral("Cannot put %1 in place").arg(target));
    return m_kept;
}
