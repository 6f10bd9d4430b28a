#include "OrderHandover.h"

#include "DeliveredOrderLines.h"
#include "OrderFileBuilder.h"
#include "SyncLog.h"
#include "UnsentOrderLines.h"

#include <QFile>

OrderHandover::OrderHandover(QString workPath, MessageBoxes& boxes) : m_workPath(std::move(workPath)), m_boxes(boxes) {}

QString OrderHandover::leftOutLogLine(int count)
{
    return QStringLiteral("Order lines already in an earlier order file, left out: %1").arg(count);
}

QString OrderHandover::nothingNewLogLine()
{
    return QStringLiteral("No new order lines: no order file written");
}

OrderBuild OrderHandover::build(const QString& orderFilePath, SyncLog& log)
{
    DeliveredOrderLines delivered(m_workPath);
    const int leftOut = delivered.leaveOut();
    if (leftOut < 0) {
        log.appendLine(QStringLiteral("Error: ") + delivered.errorString());
        return {};
    }
    if (leftOut > 0)
        log.appendLine(leftOutLogLine(leftOut));

    OrderBuild result;
    OrderFileBuilder builder(m_workPath, orderFilePath, log, m_boxes);
    builder.setLinesLeftOut(leftOut);
    if (builder.build()) {
        result.outcome = OrderBuild::Written;
    } else if (builder.nothingNew()) {
        result.outcome = OrderBuild::NothingNew;
        log.appendLine(nothingNewLogLine());
    } else {
        return {};
    }

    UnsentOrderLines unsent(m_workPath);
    const int kept = unsent.prepare();
    QString error;
    if (kept < 0)
        error = unsent.errorString();
    else if (!delivered.remember(kept > 0 ? unsent.tableToSend() : QString(), leftOut > 0))
        error = delivered.errorString();
    if (!error.isEmpty()) {
        log.appendLine(QStringLiteral("Error: ") + error);
        // Without the table to send back, or without the record of what it takes off the
        // handheld, the order file would reach the business system a second time.
        if (result.outcome == OrderBuild::Written)
            QFile::remove(orderFilePath);
        return {};
    }
    result.tableToSend = unsent.tableToSend();
    result.keptLines = kept;
    return result;
}

void OrderHandover::confirmed(SyncLog& log)
{
    DeliveredOrderLines delivered(m_workPath);
    if (!delivered.forget())
        log.appendLine(QStringLiteral("Warning: ") + delivered.errorString());
}
