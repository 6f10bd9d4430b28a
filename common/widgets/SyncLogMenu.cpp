#include "SyncLogMenu.h"

#include "LogViewer.h"
#include "MessageBoxes.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

bool DesktopLogViewerLauncher::open(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

namespace SyncLogMenu {

void view(const QString& logPath, LogViewerLauncher& launcher, MessageBoxes& boxes)
{
    bool ok = true;
    if (!QFileInfo::exists(logPath)) {
        QFile file(logPath);
        ok = file.open(QIODevice::WriteOnly | QIODevice::Append);
    }
    QCoreApplication::processEvents();
    ok = ok && QFileInfo::exists(logPath) && launcher.open(logPath);
    if (!ok)
        boxes.show({MessageIcon::None, QStringLiteral("Log File Error"),
                    QStringLiteral("There was an error retrieving the Log File!")});
}

void clear(const QString& logPath, MessageBoxes& boxes)
{
    if (!QFileInfo::exists(logPath))
        return;
    const MessageAnswer answer = boxes.show({MessageIcon::Question, QStringLiteral("Clear Sync Log"),
                                             QStringLiteral("Are you sure you want to clear the Sync Log?"),
                                             MessageButtons::YesNoCancel});
    if (answer != MessageAnswer::Yes)
        return;
    QFile file(logPath);
    // Removing a name depends on the folder's rights, not the file's; a read-only file goes too.
    file.setPermissions(file.permissions() | QFile::WriteOwner);
    if (!file.remove())
        boxes.tell(QStringLiteral("Cannot clear the Sync Log %1: %2").arg(logPath, file.errorString()),
                   MessageIcon::Warning);
}

} // namespace SyncLogMenu
