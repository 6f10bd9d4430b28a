#include "AppInfo.h"

#include "FolderPaths.h"

#include <QCoreApplication>
#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <pwd.h>
#include <unistd.h>

namespace AppInfo {

QString applicationFolder()
{
    return FolderPaths::withTrailingSeparator(QCoreApplication::applicationDirPath());
}

QString loginName()
{
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

QString timeFormat()
{
    // The long format carries the seconds; the zone name ("t") has no place in a log line.
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    return QLocale::system().timeFormat(QLocale::LongFormat).remove(zone).trimmed();
}

QString formatShortDate(const QDate& date)
{
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

QString formatTime(const QTime& time)
{
    return QLocale::system().toString(time, timeFormat());
}

} // namespace AppInfo
