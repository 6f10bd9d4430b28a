#pragma once

#include <QDate>
#include <QString>
#include <QTime>

// Facts about the running program and its user.
struct ProgramVersion
{
    int major = 0;
    int minor = 0;
    int revision = 0;
    QString text() const { return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(revision); }
};

namespace AppInfo {

// The folder of the running executable, ending in '/'.
QString applicationFolder();
// The login name of the current user; empty when it cannot be read.
QString loginName();
// The locale's time format (with seconds, without the zone), for log entries and order files.
QString timeFormat();
// A date and a time in those formats.
QString formatShortDate(const QDate& date);
QString formatTime(const QTime& time);

} // namespace AppInfo
