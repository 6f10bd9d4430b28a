#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Where the programs keep their table files and LogFile.txt (szWorkPath).
//
// The folder of the executable is an application folder when it holds the installed table files;
// while the user, and only the user, can write it, the programs work in it as they always did, so
// a copied application folder stays a complete, portable installation. Otherwise (an application
// folder the user may not write, one its group or others may write, or executables installed in
// bin/ for all users) each user works in a data folder of their own (0700), made on first start
// from the installed table files (copied 0600). Both programs use the same one: they exchange
// tables and share the sync log.
namespace DataFolder {

// The name of the shared per-user folder and of the installed table files' folder under share/.
QString sharedName();
// The installed table files, relative to an application folder.
QStringList installedTables();

// The start of the name of a table file on its way from the handheld, beside its table.
QString receivingPrefix();

// Whether the folder's group or others may write it: such a folder never holds the tables and the
// log, since another user could change them (or the programs beside them) under the user's feet.
bool othersCanWrite(const QString& folder);
// One line for the about box when the application folder at executableFolder holds the installed
// tables but others may write it, so the data live in dataFolder instead; empty otherwise.
QString sharedFolderNote(const QString& executableFolder, const QString& dataFolder);

// Removes what a program that ended in the middle of receiving a table left in folder.
void removeLeftovers(const QString& folder);

// Whether a file can be created in folder: tried for real, since permissions alone do not say
// (root, read-only mounts, access lists).
bool canCreateFiles(const QString& folder);
using WritableProbe = std::function<bool(const QString& folder)>;

struct Choice
{
    QString folder;       // ending in '/'
    bool perUser = false; // the per-user data folder, not the application folder
    QString error;        // why the per-user folder could not be made complete; empty when it could
};

struct Locations
{
    QString executableFolder; // the folder of the running program
    QString sharedTables;     // the installed table files of an installation into bin/ and share/
    QString perUserFolder;    // the per-user data folder
};

// The folders holding installed table files, in the order they are taken from: the application
// folder (when it is one), then the installed tables of an installation into bin/ and share/.
QStringList installedFolders(const Locations& locations);

// Decides the data folder and, for the per-user one, copies the installed table files it lacks
// (files already there are the user's tables and stay). When the per-user folder cannot be made,
// the executable's folder is used (unless others may write it) and error says why. Leftovers of
// an interrupted receive are removed from the folder chosen.
Choice choose(const Locations& locations, const WritableProbe& canWrite = canCreateFiles);

// The locations of the running program: the executable's folder, the share/ folder beside its
// bin/ folder, and the per-user data folder (what QStandardPaths::AppDataLocation gives an
// application named sharedName(): $XDG_DATA_HOME/<name>).
Locations forThisProgram();

} // namespace DataFolder
