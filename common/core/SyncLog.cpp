/*
 * Collects the text of one HotSync in memory and writes it to the log file in one go at the end.
 * startEntry() begins the text, appendLine() extends it, and finishEntry() closes it and forces it
 * to disk. Until finishEntry() runs, nothing reaches the file.
 */
#include "SyncLog.h"

#include "AppInfo.h"
#include "Clock.h"
#include "FolderPaths.h"
#include "SystemError.h"

#include <QFile>
#include <QStringEncoder>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {
const QLatin1String kLineEnd("\r\n");
}

SyncLog::SyncLog(QString applicationFolder, const Clock& clock) : m_folder(std::move(applicationFolder)), m_clock(clock)
{
}

QString SyncLog::filePath() const
{
    return FolderPaths::resolve(FolderPaths::join(m_folder, fileName()));
}

void SyncLog::startEntry()
{
    // The clock is read once, so the date, the time and started() agree even when midnight passes
    // meanwhile.
    const QDateTime now = m_clock.now();
    m_started = now;
    m_entry = QStringLiteral("*****Start Sync******") + kLineEnd + AppInfo::formatShortDate(now.date()) +
              QLatin1Char(' ') + AppInfo::formatTime(now.time()) + kLineEnd;
}

void SyncLog::appendLine(const QString& line)
{
    m_entry += line + kLineEnd;
}

bool SyncLog::finishEntry()
{
    appendLine(QStringLiteral("*****End Sync******"));
    appendLine(QString());
    // Cleared first, so that errorString() is empty after a success that follows a failure.
    m_error.clear();
    const QString path = filePath();
    // A new log is the user's alone; one that exists keeps its permissions.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = QStringLiteral("Cannot write the sync log %1: %2").arg(path, systemError());
        return false;
    }
    QFile file;
    // AutoCloseHandle hands fd to the QFile, which closes it on the early returns below too.
    file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle);
    QStringEncoder encoder(QStringConverter::System);
    const QByteArray bytes = encoder.encode(m_entry);
    // write() may leave bytes in QFile's own buffer. flush() passes them to the system, and
    // fsync() can only store what the system has.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        m_error = QStringLiteral("Cannot write the sync log %1: %2").arg(path, file.errorString());
        return false;
    }
    // The entry is what tells what a HotSync did: on disk before the HotSync is reported over.
    if (::fsync(fd) != 0) {
        m_error = QStringLiteral("Cannot write the sync log %1: %2").arg(path, systemError());
        return false;
    }
    file.close();
    return true;
}
