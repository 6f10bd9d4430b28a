/*
 * Points the XDG folders of the whole process at a temporary directory and offers static helpers
 * that make, fill, write and read files for tests. An instance has to exist before code under test
 * looks these variables up, and a later instance redirects them to its own directory.
 */
#include "TestEnvironment.h"

#include "TableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

TestEnvironment::TestEnvironment()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("config"));
    QDir(m_dir.path()).mkpath(QStringLiteral("data"));
    QDir(m_dir.path()).mkpath(QStringLiteral("runtime"));
    // The XDG specification wants the runtime folder open to its owner alone (0700).
    QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", m_dir.filePath(QStringLiteral("runtime")).toLocal8Bit());
}

QString TestEnvironment::appDir()
{
    return QStringLiteral(APP_DIR);
}

bool TestEnvironment::copyInstalledTable(const QString& installedName, const QString& target)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    // QFile::copy() does not overwrite, so an old target would make it fail.
    QFile::remove(target);
    // The copy takes over the permissions of its source, which may be read-only; tests need to
    // write to it.
    return QFile::copy(QDir(appDir()).filePath(installedName), target) &&
           QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
}

bool TestEnvironment::makeTable(const QString& table, const QString& target)
{
    QFile definition(QStringLiteral(":/schema/%1.sql").arg(table));
    if (!definition.open(QIODevice::ReadOnly))
        return false;
    QDir().mkpath(QFileInfo(target).absolutePath());
    // sqlite3_open() would open an old file and run the definition on top of its contents.
    QFile::remove(target);
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(target).constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db, definition.readAll().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // SQLite wants the handle closed even after a failed open, and closing a null handle does
    // nothing.
    sqlite3_close(db);
    return ok;
}

bool TestEnvironment::addRow(const QString& path, const QStringList& values)
{
    TableFile file;
    if (!file.open(path))
        return false;
    auto appender = file.appender();
    for (int i = 0; i < values.size(); ++i)
        appender->setValue(i, values.at(i));
    return appender->update();
}

bool TestEnvironment::writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray TestEnvironment::readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened and an empty file give the same result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
