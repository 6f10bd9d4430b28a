#pragma once

#include <QString>
#include <QStringList>

// What only some runs need (the secret store, printing) lives in modules loaded on first use, so
// that their libraries do not lengthen every start of the programs.
namespace PluginModule {

// Where a program looks for its modules, in this order: beside its executable (an application
// folder, or the build's), then in the installed module folder (lib/binstocking beside bin/).
QStringList defaultFolders();

// The function symbol of the module fileName (e.g. "binstocking-keystore.so") from the first of
// folders that holds it; the module stays loaded for the rest of the run. Null, with what went
// wrong in error, when no folder holds it or it cannot be loaded or lacks the symbol.
void* resolve(const QString& fileName, const QStringList& folders, const char* symbol, QString* error);

} // namespace PluginModule
