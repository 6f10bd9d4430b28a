#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private world for one test: its own config, data and runtime folders (so settings, keys, data
// folders, locks and sockets never touch the user's), and helpers for table files made from the
// installed ones.
class TestEnvironment
{
public:
    TestEnvironment();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

    // The built application folder (executables and installed table files).
    static QString appDir();
    // Copies an installed table file (one of TableFiles::installed()) to target.
    static bool copyInstalledTable(const QString& installedName, const QString& target);
    // Makes a table file at target from the definition of table (e.g. "ORDER", "USERINFO").
    static bool makeTable(const QString& table, const QString& target);
    // Adds one row to the table file at path, values in column order; false when that fails.
    static bool addRow(const QString& path, const QStringList& values);
    // Writes bytes to a file, creating folders.
    static bool writeFile(const QString& path, const QByteArray& bytes);
    static QByteArray readFile(const QString& path);

private:
    QTemporaryDir m_dir;
};
