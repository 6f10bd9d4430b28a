/*
 * Decides which folder holds the program's table files and fills it where needed. choose() takes
 * the executable's folder when it holds an installed table, other users cannot write it and the
 * caller's probe accepts it. Otherwise the missing tables are copied into the per-user folder,
 * which is then used unless the copying failed and the executable's folder is the better fallback.
 * The error text travels in the Choice beside the folder, so a caller can receive both. Leftover
 * receiving files are removed once the folder is settled.
 */
#include "DataFolder.h"

#include "FolderPaths.h"
#include "TableFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>

#include <sys/stat.h>

namespace DataFolder {

QString sharedName()
{
    return QStringLiteral("binstocking");
}

QStringList installedTables()
{
    return TableFiles::installed();
}

QString receivingPrefix()
{
    return QStringLiteral(".receiving-");
}

// Looks at the group and other write bits: 0775 gives true, 0755 false. A folder whose status
// cannot be read gives false as well.
bool othersCanWrite(const QString& folder)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(folder).constData(), &status) == 0 && (status.st_mode & (S_IWGRP | S_IWOTH));
}

void removeLeftovers(const QString& folder)
{
    const QDir dir(folder);
    // The prefix starts with a dot, so the files are listed only with QDir::Hidden.
    const QStringList names =
        dir.entryList({receivingPrefix() + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        QFile::remove(dir.filePath(name));
}

bool canCreateFiles(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return false;
    // Creating a file tests what permission bits alone do not show, such as a read-only file
    // system. The probe file is removed when the object goes out of scope.
    QTemporaryFile probe(FolderPaths::join(folder, QStringLiteral(".write-test-XXXXXX")));
    return probe.open();
}

namespace {

// An empty result means that the folder has no such regular file; the callers use it as their
// test.
QString installedTable(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return {};
    const QString path = FolderPaths::resolve(FolderPaths::join(folder, name));
    return QFileInfo(path).isFile() ? path : QString();
}

// One table is enough; the folder need not hold the full set.
bool holdsInstalledTables(const QString& folder)
{
    const QStringList tables = installedTables();
    return std::any_of(tables.begin(), tables.end(),
                       [&folder](const QString& name) { return !installedTable(folder, name).isEmpty(); });
}

// Copies each installed table the folder lacks, from the first source that has it. A table that
// cannot be had does not keep the others from being copied.
QString fillFromInstalledTables(const QString& folder, const QStringList& sources)
{
    if (folder.isEmpty())
        return QStringLiteral("There is no per-user data folder: the home folder is not known");
    if (!QDir().mkpath(folder))
        return QStringLiteral("Cannot make the data folder %1").arg(folder);
    // The user's own tables and log: nobody else reads or changes them.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QStringList errors;
    for (const QString& name : installedTables()) {
        const QString target = FolderPaths::join(folder, name);
        // A table that is already there is left alone, so the user's data is never replaced by an
        // installed copy.
        if (QFileInfo::exists(FolderPaths::resolve(target)))
            continue;
        QString source;
        for (const QString& from : sources) {
            source = installedTable(from, name);
            if (!source.isEmpty())
                break;
        }
        QFile file(source);
        if (source.isEmpty())
            errors.append(QStringLiteral("Cannot find the installed table file %1 to copy into %2").arg(name, folder));
        else if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            errors.append(QStringLiteral("Cannot make the folder for %1").arg(target));
        else if (!file.copy(target))
            errors.append(QStringLiteral("Cannot copy %1 to %2: %3").arg(source, target, file.errorString()));
        else // the installed files may be read-only; the user's copies are private tables the programs rewrite
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    }
    // Empty when nothing went wrong, otherwise one line for each table that failed.
    return errors.join(QLatin1Char('\n'));
}

} // namespace

namespace {

Choice decide(const Locations& locations, const WritableProbe& canWrite)
{
    const QString executableFolder = FolderPaths::withTrailingSeparator(locations.executableFolder);
    const bool applicationFolder = holdsInstalledTables(executableFolder);
    const bool shared = othersCanWrite(executableFolder);
    if (applicationFolder && !shared && canWrite(executableFolder))
        return {executableFolder, false, {}};

    const QString error = fillFromInstalledTables(locations.perUserFolder, installedFolders(locations));
    // A copying error alone does not rule out the per-user folder; it must also be unknown or not
    // writable. A shared executable folder is never the fallback, so in that case the per-user
    // folder is returned together with the error.
    if (!shared && !error.isEmpty() && (locations.perUserFolder.isEmpty() || !canWrite(locations.perUserFolder)))
        return {executableFolder, false, error};
    return {FolderPaths::withTrailingSeparator(locations.perUserFolder), true, error};
}

} // namespace

// The order counts: copying takes the first source that has a table, so the executable's folder
// comes before the shared tables.
QStringList installedFolders(const Locations& locations)
{
    QStringList folders;
    const QString executableFolder = FolderPaths::withTrailingSeparator(locations.executableFolder);
    if (holdsInstalledTables(executableFolder))
        folders.append(executableFolder);
    if (!locations.sharedTables.isEmpty())
        folders.append(locations.sharedTables);
    return folders;
}

Choice choose(const Locations& locations, const WritableProbe& canWrite)
{
    Choice choice = decide(locations, canWrite);
    // An empty path would make QDir work on the current folder and delete files there.
    if (!choice.folder.isEmpty())
        removeLeftovers(choice.folder);
    return choice;
}

QString sharedFolderNote(const QString& executableFolder, const QString& dataFolder)
{
    const QString folder = FolderPaths::withTrailingSeparator(executableFolder);
    // Both paths get the ending separator before they are compared, so a missing one does not make
    // the same folder look different.
    if (folder.isEmpty() || FolderPaths::withTrailingSeparator(dataFolder) == folder || !holdsInstalledTables(folder) ||
        !othersCanWrite(folder))
        return {};
    return QStringLiteral("Other users can write the application folder %1, so it does not hold your tables.")
        .arg(folder);
}

Locations forThisProgram()
{
    const QString executableFolder = QCoreApplication::applicationDirPath();
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The installed tables' place is given relative to the executable's folder, and cleanPath()
    // resolves any ".." in it. An unknown data home stays empty, which the filling step reports as
    // an error.
    return {executableFolder,
            QDir::cleanPath(FolderPaths::join(executableFolder, QStringLiteral(INSTALLED_TABLES_FROM_BIN))),
            dataHome.isEmpty() ? QString() : FolderPaths::join(dataHome, sharedName())};
}

} // namespace DataFolder
