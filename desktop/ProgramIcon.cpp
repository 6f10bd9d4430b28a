/*
 * Gathers a program's PNG files from the size folders in the resources, skipping sizes without
 * one; if none is found, the icon is null.
 */
#include "ProgramIcon.h"

#include <QDirIterator>

namespace ProgramIcon {

QIcon load(const QString& program)
{
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/icons/hicolor"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (sizes.hasNext()) {
        const QString file = sizes.next() + QStringLiteral("/apps/") + program + QStringLiteral(".png");
        if (QFile::exists(file))
            icon.addFile(file);
    }
    return icon;
}

} // namespace ProgramIcon
