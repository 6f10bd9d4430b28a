#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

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

// The one object a module makes, made by its factory symbol at the first get(), from whichever
// thread asks first; later calls give the same object, or null with the same error.
template <typename T> class Instance
{
public:
    // make turns the factory symbol into the object; folders empty: defaultFolders().
    Instance(QString fileName, QStringList folders, const char* symbol, std::function<T*(void*)> make)
        : m_fileName(std::move(fileName)), m_folders(folders.isEmpty() ? defaultFolders() : std::move(folders)),
          m_symbol(symbol), m_make(std::move(make))
    {
    }
    T* get() const
    {
        std::call_once(m_loaded, [this] {
            if (void* factory = resolve(m_fileName, m_folders, m_symbol, &m_error))
                m_object.reset(m_make(factory));
        });
        return m_object.get();
    }
    // Why get() gives null.
    const QString& error() const { return m_error; }

private:
    QString m_fileName;
    QStringList m_folders;
    const char* m_symbol;
    std::function<T*(void*)> m_make;
    mutable std::once_flag m_loaded;
    mutable std::unique_ptr<T> m_object;
    mutable QString m_error;
};

} // namespace PluginModule
