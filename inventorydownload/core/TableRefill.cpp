#include "TableRefill.h"

#include "DurableFile.h"
#include "ExportReader.h"
#include "FolderPaths.h"
#include "TableFiles.h"

#include <QFile>
#include <QFileInfo>

#include <limits>

namespace {

const QString kDeleteAll = QStringLiteral("Delete * from SFTable;");
// The fresh file is private until it takes the table's name: a crash throws it away anyway, so
// it needs no journal on disk and no syncs of its own, only one sync before the rename.
const QString kPrivateJournal = QStringLiteral("PRAGMA journal_mode = MEMORY");
const QString kPrivateSyncs = QStringLiteral("PRAGMA synchronous = OFF");
// The indexes are made in one sort of all rows: its pieces are sorted on a second thread while
// the next are read.
const QString kSortThread = QStringLiteral("PRAGMA threads = 1");
// Rows go in faster without the table's indexes, which are made afresh from all rows at the end.
const QString kTableIndexes = QStringLiteral(
    "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'SFTable' AND sql IS NOT NULL");

} // namespace

TableRefill::~TableRefill()
{
    closeFile();
}

QString TableRefill::installedDefinition(const QString& folder, const QString& name)
{
    return FolderPaths::resolve(FolderPaths::join(folder, TableFiles::empty(name)));
}

bool TableRefill::fail(const QString& error)
{
    m_error = error;
    return false;
}

bool TableRefill::openAndEmpty(const QString& folder, const QString& name)
{
    closeFile();
    m_error.clear();
    m_target = FolderPaths::resolve(FolderPaths::join(folder, name));
    if (!lockOldTable() || !makeFreshFile(installedDefinition(folder, name)) || !m_file.beginTransaction() ||
        !m_file.execute(kDeleteAll) || !setIndexesAside()) {
        if (m_error.isEmpty())
            m_error = m_file.errorString();
        discardFreshFile();
        releaseOldTable();
        return false;
    }
    m_inTransaction = true;
    return true;
}

bool TableRefill::lockOldTable()
{
    if (!QFileInfo::exists(m_target))
        return true; // made anew
    // A table that opens is held for the whole build, so that nobody writes into a file that is
    // about to be replaced; one that does not open is of no use to anybody and is replaced.
    if (m_old.open(m_target) && m_old.execute(QStringLiteral("BEGIN EXCLUSIVE")))
        return true;
    const bool locked = m_old.isLocked();
    const QString error = m_old.errorString();
    m_old.close();
    return locked ? fail(error) : true;
}

bool TableRefill::makeFreshFile(const QString& definition)
{
    QString why;
    if (!QFileInfo(definition).isFile())
        return fail(QStringLiteral("Cannot make %1 anew: the installed empty table %2 does not exist")
                        .arg(m_target, definition));
    if (!TableFile::isTableFile(definition, why))
        return fail(QStringLiteral("Cannot make %1 anew: the installed empty table %2 is unusable: %3")
                        .arg(m_target, definition, why));
    const QFileInfo target(m_target);
    m_freshPath = FolderPaths::join(target.absolutePath(), QLatin1Char('.') + target.fileName() + ".building");
    // Left by a build that died: nobody else builds this table, as the old one is locked.
    QFile::remove(m_freshPath);
    QFile source(definition);
    QFile fresh(m_freshPath);
    if (!source.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot make %1 anew: %2").arg(m_target, source.errorString()));
    if (!fresh.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        !fresh.setPermissions(DurableFile::permissions(DurableFile::Access::Private)))
        return fail(QStringLiteral("Cannot make %1 anew: %2").arg(m_target, fresh.errorString()));
    const QByteArray bytes = source.readAll();
    if (fresh.write(bytes) != bytes.size() || !fresh.flush())
        return fail(QStringLiteral("Cannot make %1 anew: %2").arg(m_target, fresh.errorString()));
    fresh.close();
    if (!m_file.open(m_freshPath))
        return fail(m_file.errorString());
    m_file.showAs(m_target);
    if (!m_file.execute(kPrivateJournal) || !m_file.execute(kPrivateSyncs) || !m_file.execute(kSortThread))
        return fail(m_file.errorString());
    return true;
}

bool TableRefill::openForAdding()
{
    if (!m_file.isOpen())
        return fail(QStringLiteral("Cannot add rows: no table file is open"));
    m_rows = m_file.appender();
    return true;
}

bool TableRefill::addExportRows(ExportReader& reader)
{
    if (!m_rows)
        return fail(QStringLiteral("Cannot add rows: the table is not open for adding"));
    while (reader.next()) {
        // The appender starts every row afresh after update().
        const QStringList& values = reader.values();
        for (int column = 0; column < values.size(); ++column) {
            if (!m_rows->setText(column, values.at(column)))
                return fail(m_rows->errorString());
        }
        if (!m_rows->update())
            return fail(m_rows->errorString());
    }
    if (reader.hasError())
        return fail(reader.errorString());
    return true;
}

bool TableRefill::closeTable()
{
    m_rows.reset();
    if (!m_inTransaction)
        return true;
    m_inTransaction = false;
    // The indexes come back as the installed table defines them, built in one sorted pass. The
    // limit on a step is for files from outside; this pass over the build's own rows takes as long
    // as their number asks (10,000,000 parts take more than the default).
    const int limitMs = m_file.timeLimitMs();
    m_file.setTimeLimitMs(std::numeric_limits<int>::max());
    for (const QString& index : std::as_const(m_indexes)) {
        if (!m_file.execute(index)) {
            m_file.setTimeLimitMs(limitMs);
            m_indexes.clear();
            return fail(m_file.errorString());
        }
    }
    m_file.setTimeLimitMs(limitMs);
    m_indexes.clear();
    if (!m_file.commit())
        return fail(m_file.errorString());
    return true;
}

bool TableRefill::setIndexesAside()
{
    m_indexes.clear();
    QStringList names;
    {
        const auto indexes = m_file.query(kTableIndexes);
        while (indexes->next()) {
            names.append(indexes->value(0).toString());
            m_indexes.append(indexes->value(1).toString());
        }
        if (indexes->hasError())
            return fail(indexes->errorString());
    }
    for (QString name : std::as_const(names)) {
        name.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        if (!m_file.execute(QStringLiteral("DROP INDEX \"%1\"").arg(name)))
            return fail(m_file.errorString());
    }
    return true;
}

bool TableRefill::closeFile()
{
    if (m_freshPath.isEmpty()) {
        releaseOldTable();
        return true;
    }
    // An earlier error stays the one reported.
    const QString earlier = m_error;
    bool ok = closeTable();
    m_file.close();
    // A journal or write-ahead log left beside the old table would be played into the new one.
    QString why;
    if (ok && (!TableFile::removeLeftovers(m_target, why) ||
               !DurableFile::putInPlace(m_freshPath, m_target, DurableFile::Existing::Replace, &why)))
        ok = fail(QStringLiteral("Replacing %1 failed: %2").arg(m_target, why));
    if (ok)
        m_freshPath.clear();
    else
        discardFreshFile();
    releaseOldTable();
    if (!earlier.isEmpty())
        m_error = earlier;
    return ok;
}

void TableRefill::releaseOldTable()
{
    m_old.rollback();
    m_old.close();
}

void TableRefill::discardFreshFile()
{
    m_rows.reset();
    m_inTransaction = false;
    m_file.close();
    if (!m_freshPath.isEmpty())
        QFile::remove(m_freshPath);
    m_freshPath.clear();
}
