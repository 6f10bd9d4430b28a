#pragma once

#include <QDateTime>
#include <QString>

// What the last HotSync did, for the line under a main window's status line: what it achieved
// and, when a step failed, which one. The sync log holds the details.
struct SyncOutcome
{
    QDateTime started;  // invalid: no HotSync to tell of
    QString done;       // what it achieved, e.g. "order file /orders/ann-42.txt written, 3 lines"
    QString failedStep; // the step that failed, e.g. "receiving the order table"; empty when none did

    bool isEmpty() const { return !started.isValid(); }
    bool failed() const { return !failedStep.isEmpty(); }
    // "Last HotSync <date time>: <done>.", and on a second line for a failure
    // "Failed: <step>. The sync log has the details."
    QString text() const;
};
