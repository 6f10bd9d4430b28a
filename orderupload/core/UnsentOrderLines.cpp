#include "UnsentOrderLines.h"

#include "FolderPaths.h"
#include "TableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

// The table engine compares customer codes like this (NOCASE folds A-Z only), so lines count as
// written to the order file exactly when the order file builder's query found them.
QString foldedAscii(const QString& text)
{
    QString folded = text;
    for (QChar& c : folded) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return folded;
}

} // namespace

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
    QSet<QString> ordering;
    {
        TableFile customers;
        if (!customers.open(FolderPaths::join(m_workPath, QStringLiteral("customer.mdb"))))
            return fail(customers.errorString());
        auto query = customers.query(QStringLiteral("SELECT C_CUSTID FROM SFTable WHERE C_CUSTPO IS NOT NULL"));
        while (query->next())
            ordering.insert(foldedAscii(query->value(0).toString()));
        if (query->hasError())
            return fail(query->errorString());
    }

    const QString target = FolderPaths::join(m_workPath, unsentTable());
    const QString temporary = target + QStringLiteral(".part");
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::remove(temporary);
    if (!QFile::copy(FolderPaths::resolve(FolderPaths::join(m_workPath, emptyTable())), temporary))
        return fail(QStringLiteral("Cannot make %1 from the empty order table").arg(temporary));
    QFile::setPermissions(temporary, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    TableFile orders;
    TableFile kept;
    if (!orders.open(FolderPaths::join(m_workPath, QStringLiteral("order.mdb"))))
        return fail(orders.errorString());
    if (!kept.open(temporary) || !kept.beginTransaction())
        return fail(kept.errorString());
    auto rows = orders.query(QStringLiteral("SELECT * FROM SFTable"));
    const int customerColumn = rows->columnNames().indexOf(QStringLiteral("O_CUSTID"));
    QList<int> targetColumns;
    for (const QString& name : rows->columnNames())
        targetColumns.append(kept.columnIndex(name));
    {
        auto appender = kept.appender();
        while (rows->next()) {
            const QVariant customer = customerColumn < 0 ? QVariant() : rows->value(customerColumn);
            if (!customer.isNull() && ordering.contains(foldedAscii(customer.toString())))
                continue;
            appender->addNew();
            for (int i = 0; i < targetColumns.size(); ++i) {
                if (targetColumns.at(i) >= 0)
                    appender->setValue(targetColumns.at(i), rows->value(i));
            }
            if (!appender->update())
                return fail(appender->errorString());
            ++m_kept;
        }
    }
    if (rows->hasError())
        return fail(rows->errorString());
    rows.reset();
    orders.close();
    if (!kept.commit())
        return fail(kept.errorString());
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
