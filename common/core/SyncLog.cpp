#include "SyncLog.h"

#include "AppInfo.h"
#include "Clock.h"
#include "FolderPaths.h"

#include <QFile>
#include <QStringEncoder>

namespace {
const QLatin1String kLineEnd("\r\n");
}

SyncLog::SyncLog(QString applicationFolder, const Clock& clock)
    : m_folder(std::move(applicationFolder))
    , m_clock(clock)
{
}

QString SyncLog::filePath() const
{
    return FolderPaths::resolve(FolderPaths::join(m_folder, fileName()));
}

void SyncLog::startEntry()
{
    const QDateTime now = m_clock.now();
    m_started = now;
    m_entry = QStringLiteral("*****Start Sync******") + kLineEnd + AppInfo::formatShortDate(now.date())
              + QLatin1Char(' ') + AppInfo::formatTime(now.time()) + kLineEnd;
}

void SyncLog::appendLine(const QString& line)
{
    m_entry += line + kLineEnd;
}

bool SyncLog::finishEntry()
{
    appendLine(QStringLiteral("*****End Sync******"));
    appendLine(QString());
    m_error.clear();
    QFile file(filePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        m_error = QStringLiteral("Cannot write the sync log %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    QStringEncoder encoder(QStringConverter::System);
    const QByteArray bytes = encoder.encode(m_entry);
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        m_error = QStringLiteral("Cannot write the sync log %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    file.close();
    return true;
}
