#pragma once

#include <QString>

// The name of an order file, the one name the business system's import sees: the user's prefix
// (the login name and "-"), the file index, ".txt", as in "sales1-42.txt". Every order file name
// of the program is made here.
namespace OrderFileName {

// The user's prefix, m_sUserName: the login name and "-".
QString userPrefix(const QString& loginName);
// The file's own name: prefix, index, ".txt".
QString fileName(const QString& userPrefix, qint64 index);
// The order file in the output folder, with exactly one separator between folder and name.
QString path(const QString& outPath, const QString& userPrefix, qint64 index);
// The name as the main window shows it: the output folder exactly as stored, then the file's name.
QString shown(const QString& outPath, const QString& userPrefix, qint64 index);

} // namespace OrderFileName
