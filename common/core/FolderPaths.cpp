/*
 * Builds paths with single separators and finds existing entries whose spelling differs only in
 * letter case. resolve() walks a path part by part and hands each to matchInFolder(), which looks
 * on disk and passes the spelling it found on to the next step.
 */
#include "FolderPaths.h"

#include <QDir>
#include <QFileInfo>

namespace FolderPaths {

QString withTrailingSeparator(const QString& folder)
{
    if (folder.isEmpty())
        return folder;
    QString result = folder;
    // The size check keeps the root: "/a//" is cut to "/a", while "/" stays.
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    if (result == QLatin1String("/"))
        return result;
    return result + QLatin1Char('/');
}

QString join(const QString& folder, const QString& name)
{
    QString tail = name;
    while (tail.startsWith(QLatin1Char('/')))
        tail.remove(0, 1);
    if (folder.isEmpty())
        return tail;
    return withTrailingSeparator(folder) + tail;
}

static QString matchInFolder(const QString& folder, const QString& name)
{
    const QString exact = join(folder, name);
    if (QFileInfo::exists(exact))
        return exact;
    QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return join(folder, entry);
    }
    return exact;
}

QString resolve(const QString& path)
{
    if (path.isEmpty() || QFileInfo::exists(path))
        return path;
    const QStringList parts = path.split(QLatin1Char('/'));
    // The split drops the leading '/', so it is put back here; an empty start means the current
    // folder.
    QString current = path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    for (const QString& part : parts) {
        if (part.isEmpty())
            continue;
        current = matchInFolder(current, part);
    }
    return current;
}

} // namespace FolderPaths
