/*
 * Builds the status text from the start time, the achievement and the failed step; an invalid
 * start time gives an empty text.
 */
#include "SyncOutcome.h"

#include "AppInfo.h"

QString SyncOutcome::text() const
{
    if (isEmpty())
        return {};
    QString text = QStringLiteral("Last HotSync %1 %2")
                       .arg(AppInfo::formatShortDate(started.date()), AppInfo::formatTime(started.time()));
    // With nothing achieved, the full stop follows the time directly.
    if (!done.isEmpty())
        text += QStringLiteral(": ") + done;
    text += QLatin1Char('.');
    if (failed())
        text += QStringLiteral("\nFailed: ") + failedStep + QStringLiteral(". The sync log has the details.");
    return text;
}
