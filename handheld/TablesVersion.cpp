#include "TablesVersion.h"

#include "DurableFile.h"
#include "FolderPaths.h"
#include "TableFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace TablesVersion {

namespace {

// The first layout, before folders recorded theirs.
constexpr int kFirstVersion = 1;

// The order table's installed empty copy: the layout every record of order lines takes.
QString emptyOrderTable()
{
    return QStringLiteral("Empty/ORDER.MDB");
}

// Quennet's records of order lines, in the order table's layout: the lines kept for the handheld
// and, per handheld, the lines of earlier order files.
QStringList orderLineRecords(const QString& folder)
{
    QStringList records;
    for (const QString& under : {QStringLiteral("Unsent"), QStringLiteral("Delivered")}) {
        QDirIterator files(FolderPaths::join(folder, under), {QStringLiteral("*.mdb")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext())
            records.append(files.next());
    }
    records.sort();
    return records;
}

QString quoted(const QString& name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// The definition of SFTable as the file keeps it; two files with the same one share the layout.
bool definitionOf(TableFile& table, QString& definition, QString& error)
{
    auto query = table.query(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'SFTable'"));
    if (!query->next()) {
        error = query->hasError() ? query->errorString()
                                  : QStringLiteral("%1 holds no definition of SFTable").arg(table.path());
        return false;
    }
    definition = query->value(0).toString();
    return true;
}

// Gives the record at path the layout of the table file at layout: a copy of that file takes the
// record's rows (row numbers and the values of the columns both have, as stored) and its other
// tables, then the record's name and time. A record already in that layout stays as it is.
bool migrate(const QString& path, const QString& layout, QString& error)
{
    QString wanted;
    {
        TableFile target;
        if (!target.open(layout) || !definitionOf(target, wanted, error)) {
            error = error.isEmpty() ? target.errorString() : error;
            return false;
        }
    }
    QStringList columns;
    QStringList otherTables; // name, then definition
    {
        TableFile record;
        QString definition;
        if (!record.open(path) || !definitionOf(record, definition, error)) {
            error = error.isEmpty() ? record.errorString() : error;
            return false;
        }
        if (definition == wanted)
            return true;
        for (const ColumnInfo& column : record.columns())
            columns.append(column.name);
        auto tables = record.query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND "
                                                  "name <> 'SFTable' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"));
        while (tables->next())
            otherTables << tables->value(0).toString() << tables->value(1).toString();
        if (tables->hasError()) {
            error = tables->errorString();
            return false;
        }
    }

    const QString part = path + QStringLiteral(".upgrading");
    QFile::remove(part);
    if (!QFile::copy(layout, part)) {
        error = QStringLiteral("Cannot copy %1 to %2").arg(layout, part);
        return false;
    }
    QFile::setPermissions(part, DurableFile::permissions(DurableFile::Access::Private));
    bool ok;
    {
        TableFile next;
        ok = next.open(part);
        QStringList common;
        for (const QString& column : std::as_const(columns)) {
            if (next.columnIndex(column) >= 0)
                common.append(quoted(column));
        }
        const QString list = (QStringList{QStringLiteral("rowid")} + common).join(QStringLiteral(", "));
        ok = ok && next.execute(QStringLiteral("ATTACH DATABASE ? AS earlier"), {path}) && next.beginTransaction() &&
             next.execute(QStringLiteral("INSERT INTO main.SFTable (%1) SELECT %1 FROM earlier.SFTable").arg(list));
        for (qsizetype i = 0; ok && i < otherTables.size(); i += 2) {
            ok = next.execute(otherTables.at(i + 1)) &&
                 next.execute(
                     QStringLiteral("INSERT INTO main.%1 SELECT * FROM earlier.%1").arg(quoted(otherTables.at(i))));
        }
        ok = ok && next.commit() && next.execute(QStringLiteral("DETACH DATABASE earlier"));
        if (!ok)
            error = QStringLiteral("Cannot bring %1 to the new layout: %2").arg(path, next.errorString());
    }
    if (ok) {
        // Records are compared in the order they were written, which their times tell.
        QFile copy(part);
        ok = copy.open(QIODevice::ReadWrite) &&
             copy.setFileTime(QFileInfo(path).lastModified(), QFileDevice::FileModificationTime);
        if (!ok)
            error = QStringLiteral("Cannot keep the time of %1: %2").arg(path, copy.errorString());
    }
    ok = ok && DurableFile::putInPlace(part, path, DurableFile::Existing::Replace, &error);
    if (!ok)
        QFile::remove(part);
    return ok;
}

// Puts the installed copy of name in folder in place of the folder's own.
bool replaceInstalled(const QString& folder, const QStringList& installedFolders, const QString& name, QString& error)
{
    const QString target = FolderPaths::resolve(FolderPaths::join(folder, name));
    for (const QString& from : installedFolders) {
        const QString source = FolderPaths::resolve(FolderPaths::join(from, name));
        if (!QFileInfo(source).isFile())
            continue;
        // An application folder that is the data folder holds the installed tables themselves.
        if (QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath())
            return true;
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("Cannot read %1: %2").arg(source, file.errorString());
            return false;
        }
        if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
            error = QStringLiteral("Cannot make the folder for %1").arg(target);
            return false;
        }
        return TableFile::removeLeftovers(target, error) &&
               DurableFile::write(target, file.readAll(), DurableFile::Existing::Replace, DurableFile::Access::Private,
                                  &error);
    }
    error = QStringLiteral("Cannot find the installed table file %1 to copy into %2").arg(name, folder);
    return false;
}

} // namespace

int ofThisProgram()
{
    return TABLES_VERSION;
}

QString fileName()
{
    return QStringLiteral("TABLES-VERSION");
}

int ofFolder(const QString& folder, QString* error)
{
    QFile file(FolderPaths::join(folder, fileName()));
    if (!file.exists())
        return kFirstVersion;
    bool number = false;
    const int version = file.open(QIODevice::ReadOnly) ? file.read(64).trimmed().toInt(&number) : 0;
    if (number && version >= kFirstVersion)
        return version;
    if (error)
        *error =
            QStringLiteral("Cannot read the tables' version from %1: %2")
                .arg(file.fileName(),
                     file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("it holds no version"));
    return -1;
}

QString bringUpToDate(const QString& folder, const QStringList& installedFolders, int version)
{
    QString error;
    const int current = ofFolder(folder, &error);
    if (current < 0)
        return error + QStringLiteral(". The tables are left as they are.");
    if (current > version)
        return QStringLiteral("The tables in %1 were made by a newer version of Quennet and Pellory (table layout %2; "
                              "this program knows %3). They are left as they are: use the newer version.")
            .arg(folder)
            .arg(current)
            .arg(version);
    const QString record = FolderPaths::join(folder, fileName());
    if (current == version) {
        // Recorded once, so that a newer program knows where it starts from; a folder that
        // cannot take it is still of this version.
        if (!QFileInfo::exists(record))
            DurableFile::write(record, QByteArray::number(version) + '\n', DurableFile::Existing::Replace,
                               DurableFile::Access::Private);
        return {};
    }

    QStringList problems;
    for (const QString& name : DataFolder::installedTables()) {
        if (name.startsWith(QLatin1String("Empty/")) && !replaceInstalled(folder, installedFolders, name, error))
            problems.append(error);
    }
    const QString layout = FolderPaths::join(folder, emptyOrderTable());
    if (problems.isEmpty()) {
        for (const QString& path : orderLineRecords(folder)) {
            if (!migrate(path, layout, error))
                problems.append(error);
        }
    }
    if (problems.isEmpty() && !DurableFile::write(record, QByteArray::number(version) + '\n',
                                                  DurableFile::Existing::Replace, DurableFile::Access::Private, &error))
        problems.append(error);
    if (problems.isEmpty())
        return {};
    return QStringLiteral("The tables in %1 could not all take the layout of this version; the next start tries "
                          "again, and no order line is lost:\n%2")
        .arg(folder, problems.join(QLatin1Char('\n')));
}

DataFolder::Choice chooseDataFolder(const DataFolder::Locations& locations, int version)
{
    DataFolder::Choice choice = DataFolder::choose(locations);
    if (choice.folder.isEmpty())
        return choice;
    const QString note = bringUpToDate(choice.folder, DataFolder::installedFolders(locations), version);
    if (!note.isEmpty())
        choice.error = choice.error.isEmpty() ? note : choice.error + QLatin1Char('\n') + note;
    return choice;
}

} // namespace TablesVersion
