/*
 * Opens or deletes the sync log on request and reports trouble through the message boxes it is
 * handed. Viewing keeps the first failure in one string, and each later step runs only while that
 * string is empty, so at most one box appears.
 */
#include "SyncLogMenu.h"

#include "LogViewer.h"
#include "MessageBoxes.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

bool DesktopLogViewerLauncher::open(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString DesktopLogViewerLauncher::errorString() const
{
    // Meant for after a failed open(): openUrl() gives no reason, so a missing xdg-open is told
    // apart from a missing file association by looking for the program.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        return QStringLiteral("xdg-open, which opens it in the text editor, is not installed (package xdg-utils)");
    return QStringLiteral("the desktop has no program set to open text files");
}

namespace SyncLogMenu {

void view(const QString& logPath, LogViewerLauncher& launcher, MessageBoxes& boxes)
{
    QString why;
    if (!QFileInfo::exists(logPath)) {
        // Append mode creates the file without emptying one that has appeared since the check.
        // Leaving this block closes it before the launcher runs.
        QFile file(logPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            why = QStringLiteral("it cannot be created: ") + file.errorString();
    }
    QCoreApplication::processEvents();
    // Looked for again, as the file may have gone while events were handled.
    if (why.isEmpty() && !QFileInfo::exists(logPath))
        why = QStringLiteral("it does not exist");
    if (why.isEmpty() && !launcher.open(logPath))
        why = launcher.errorString();
    if (!why.isEmpty())
        boxes.show({MessageIcon::None, QStringLiteral("Log File Error"),
                    QStringLiteral("There was an error retrieving the Log File!\n\n%1: %2")
                        .arg(QDir::toNativeSeparators(logPath), why)});
}

void clear(const QString& logPath, MessageBoxes& boxes)
{
    if (!QFileInfo::exists(logPath))
        return;
    const MessageAnswer answer =
        boxes.show({MessageIcon::Question, QStringLiteral("Clear Sync Log"),
                    QStringLiteral("Are you sure you want to clear the Sync Log?"), MessageButtons::YesNoCancel});
    // No, Cancel and a dismissed box leave the log as it is.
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
