#include "OrderHandover.h"

#include "DeliveredOrderLines.h"
#include "FolderPaths.h"
#include "MessageBoxes.h"
#include "OrderFileBuilder.h"
#include "Outbox.h"
#include "SyncLog.h"
#include "TableFiles.h"
#include "UnsentOrderLines.h"

OrderHandover::OrderHandover(QString workPath, MessageBoxes& boxes) : m_workPath(std::move(workPath)), m_boxes(boxes) {}

bool OrderHandover::tidy(QString* error)
{
    return DeliveredOrderLines::tidyAll(m_workPath, error);
}

OrderBuild OrderHandover::build(const OrderHandoverRequest& request, SyncLog& log, MessageBoxes& boxes)
{
    const QString received =
        FolderPaths::resolve(FolderPaths::join(m_workPath, TableFiles::forReading(TableFiles::orders())));
    const QString customers =
        FolderPaths::resolve(FolderPaths::join(m_workPath, TableFiles::forReading(TableFiles::customers())));
    auto failed = [&log, &boxes](const QString& error, bool withBox) {
        log.appendLine(QStringLiteral("Error: ") + error);
        if (withBox)
            boxes.tell(error);
        return OrderBuild{};
    };

    DeliveredOrderLines delivered(m_workPath, request.deviceName);
    const int leftOut = delivered.leaveOut(received);
    // In doubt nothing is built: the handheld keeps its lines until the comparison can be made.
    if (leftOut < 0)
        return failed(delivered.errorString(), true);
    if (leftOut > 0)
        log.appendLine(QStringLiteral("Order lines already in an earlier order file, left out: %1").arg(leftOut));

    OrderBuild result;
    OrderFileBuilder builder(m_workPath, request.orderFilePath, log, boxes);
    builder.setLinesLeftOut(leftOut);
    builder.setProgress(request.progress);
    if (builder.prepare()) {
        result.outcome = OrderBuild::Written;
        result.linesWritten = builder.linesWritten();
        reached(Step::OrderFileWritten);
    } else if (builder.nothingNew()) {
        result.outcome = OrderBuild::NothingNew;
        log.appendLine(QStringLiteral("No new order lines: no order file written"));
    } else {
        return {};
    }

    UnsentOrderLines unsent(m_workPath);
    const int kept = unsent.prepare();
    if (kept < 0)
        return failed(unsent.errorString(), false);
    reached(Step::TableToSendWritten);
    result.tableToSend = unsent.tableToSend();
    result.keptLines = kept;
    if (result.outcome != OrderBuild::Written)
        return result;

    // Everything that makes the lines delivered is on disk before the order file has a name: a
    // crash before the name appears leaves the lines on the handheld and nothing that leaves them
    // out; a crash after it leaves them recorded.
    if (!delivered.record(request.orderFilePath, received, customers))
        return failed(delivered.errorString(), false);
    reached(Step::LinesRecorded);
    Outbox outbox(m_workPath);
    if (!outbox.add(request.orderFilePath, request.deliveries, request.messageIdDomain)) {
        delivered.dropRecord(request.orderFilePath);
        return failed(outbox.errorString(), false);
    }
    reached(Step::DeliveriesWaiting);
    if (!builder.publish()) {
        delivered.dropRecord(request.orderFilePath);
        if (const auto entry = outbox.entryFor(request.orderFilePath))
            outbox.remove(*entry);
        log.appendLine(QStringLiteral("Error: ") + builder.errorString());
        return {};
    }
    reached(Step::OrderFilePublished);
    // Should this fail, the next start or HotSync marks it, as the order file exists.
    if (!delivered.markPublished(request.orderFilePath))
        log.appendLine(QStringLiteral("Warning: ") + delivered.errorString());
    reached(Step::RecordMarked);
    return result;
}

void OrderHandover::confirmed(const QString& deviceName, SyncLog& log)
{
    DeliveredOrderLines delivered(m_workPath, deviceName);
    if (!delivered.forget())
        log.appendLine(QStringLiteral("Warning: ") + delivered.errorString());
}
