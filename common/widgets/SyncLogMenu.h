#pragma once

#include <QString>

class LogViewerLauncher;
class MessageBoxes;

// The Options menu's sync log items, the same in both programs.
namespace SyncLogMenu {

// Creates the log file when missing and opens it in the text editor; any failure shows
// "There was an error retrieving the Log File!".
void view(const QString& logPath, LogViewerLauncher& launcher, MessageBoxes& boxes);

// With a log file: asks first, and on Yes deletes it, also when it is read-only. Without one,
// nothing is asked or shown. A file that cannot be deleted is reported.
void clear(const QString& logPath, MessageBoxes& boxes);

} // namespace SyncLogMenu
