#include "SyncOutcome.h"

#include "AppInfo.h"

QString SyncOutcome::text() const
{
    if (isEmpty())
        return {};
    QString text = QStringLiteral("Last HotSync %1 %2")
                       .arg(AppInfo::formatShortDate(started.date()), AppInfo::formatTime(started.time()));
    if (!done.isEmpty())
        text += QStringLiteral(": ") + done;
    if (!failed())
        return text + QLatin1Char('.');
    text += done.isEmpty() ? QStringLiteral(" failed: ") : QStringLiteral("; then failed: ");
    return text + failedStep + QStringLiteral(". The sync log has the details.");
}
