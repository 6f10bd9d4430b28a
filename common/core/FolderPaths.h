#pragma once

#include <QString>

// Paths inside the application folder and the export/output folders. The programs spell one
// file in several letter cases ("CUSTOMER.MDB", "customer.mdb"), so names resolve without regard
// to case, and a path inside a folder always has exactly one separator before the name.
namespace FolderPaths {

// The folder with exactly one trailing '/', also when it already ends in one or several.
// An empty folder stays empty.
QString withTrailingSeparator(const QString& folder);

// folder + '/' + name with exactly one separator between them; a leading separator of
// name is dropped. An empty folder gives the name itself.
QString join(const QString& folder, const QString& name);

// The path of an existing entry whose name matches the last part of path without regard to
// case (the exact spelling wins when it exists). Folders along the way resolve the same way.
// When nothing matches, path comes back as given, so a new file gets the caller's spelling.
QString resolve(const QString& path);

} // namespace FolderPaths
