#pragma once

#include "DataFolder.h"

#include <QString>
#include <QStringList>

// The layout of the tables a data folder holds, and how a newer program brings it up to date.
//
// The table definitions carry a version, raised with every change of a definition. A data folder
// records the version its tables were made with in TABLES-VERSION; a folder without one holds the
// first layout, version 1. When a newer program starts on an older folder, the installed empty
// tables (Empty/...) are replaced by the program's own, and the records of order lines (the lines
// kept for the handheld, Unsent/, and those of earlier order files, Delivered/) move to the new
// order table's layout, every value of the columns both layouts have kept as stored. The tables
// built from the exports need nothing: Pellory builds each anew from its empty table at every
// HotSync, and Quennet receives the customer table from the handheld at every HotSync. A folder of
// a newer version than the program is left as it is.
namespace TablesVersion {

// The version of the definitions this program was built with.
int ofThisProgram();
// The file of a data folder that records its tables' version.
QString fileName();

// The version the tables in folder were made with: 1 when the folder records none; -1 with error
// when the record cannot be read.
int ofFolder(const QString& folder, QString* error = nullptr);

// Brings the tables in folder from its own version to `version`, whose installed tables are in
// installedFolders (each file from the first folder that has it). Returns what the user must know
// (a folder of a newer version, a step that failed), empty when all went well. A step that fails
// leaves the version as it was, so the next start tries again; no record is ever dropped.
QString bringUpToDate(const QString& folder, const QStringList& installedFolders, int version);

// What a program does at start: DataFolder::choose, then the folder brought up to `version`. What
// the user must know of both is in the choice's error.
DataFolder::Choice chooseDataFolder(const DataFolder::Locations& locations, int version = ofThisProgram());

} // namespace TablesVersion
