/*
 * Finds a module file in a list of folders, loads it and returns the address of one symbol. The
 * first folder that holds the file decides: a failed load or a missing symbol there gives null,
 * and later folders are not tried.
 */
#include "PluginModule.h"

#include "FolderPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

QStringList PluginModule::defaultFolders()
{
    const QString executableFolder = QCoreApplication::applicationDirPath();
    return {executableFolder,
            QDir::cleanPath(FolderPaths::join(executableFolder, QStringLiteral(INSTALLED_MODULES_FROM_BIN)))};
}

void* PluginModule::resolve(const QString& fileName, const QStringList& folders, const char* symbol, QString* error)
{
    for (const QString& folder : folders) {
        const QString path = FolderPaths::join(folder, fileName);
        // A missing path and a folder of that name both just lead on to the next folder.
        if (!QFileInfo(path).isFile())
            continue;
        // Never unloaded: what it made may live as long as the program.
        QLibrary library(path);
        if (!library.load()) {
            if (error)
                *error = QStringLiteral("the module %1 could not be loaded: %2").arg(path, library.errorString());
            return nullptr;
        }
        // QLibrary's destructor does not unload, so the address outlives the local library object.
        void* function = reinterpret_cast<void*>(library.resolve(symbol));
        if (!function && error)
            *error = QStringLiteral("the module %1 is not one of this program's: %2").arg(path, library.errorString());
        return function;
    }
    if (error)
        *error = QStringLiteral("the module %1 is in none of %2")
                     .arg(fileName, QDir::toNativeSeparators(folders.join(QStringLiteral(", "))));
    return nullptr;
}
