#pragma once

#include <QString>

class LogViewerLauncher;
class MessageBoxes;

// The Options menu's sync log items, the same in both programs.
namespace SyncLogMenu {

// Creates the log file when missing and opens it in the text editor; any failure shows
// "There was an error retrieving the Log File!".
void view(const QString& logPath, LogViewerLauncher& launcher, MessageBoxes& boxes);

// Asks first; on Yes deletes the log file, also when it is read-only. Nothing is shown when
// there is no file. A file that cannot be deleted is reported.
void clear(const QString& logPath, MessageBoxes& boxes);

} // namespace SyncLogMenu
