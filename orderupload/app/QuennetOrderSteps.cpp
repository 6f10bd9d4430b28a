#include "QuennetOrderSteps.h"

#include "AcknowledgmentPrinter.h"
#include "Clock.h"
#include "MessageBoxes.h"
#include "SyncLog.h"

QuennetOrderSteps::QuennetOrderSteps(QString workPath, MessageBoxes& boxes)
    : m_workPath(std::move(workPath))
    , m_boxes(boxes)
    , m_handover(m_workPath, boxes)
{
}

OrderBuild QuennetOrderSteps::buildOrderList(const QString& orderFilePath, SyncLog& log)
{
    return m_handover.build(orderFilePath, log);
}

void QuennetOrderSteps::orderTableConfirmed(SyncLog& log)
{
    m_handover.confirmed(log);
}

void QuennetOrderSteps::printOrder()
{
    const SystemClock clock;
    AcknowledgmentPrinter::printOnDefaultPrinter(m_workPath, m_boxes, clock);
}

bool QuennetOrderSteps::emailOrder(const QString& orderFilePath, SyncLog& log)
{
    log.appendLine(QStringLiteral("Email delivery is not available in this version; %1 was not sent.").arg(orderFilePath));
    return false;
}

void QuennetOrderSteps::ftpOrder(const QString& orderFilePath, SyncLog& log)
{
    log.appendLine(QStringLiteral("FTP delivery is not available in this version; %1 was not sent.").arg(orderFilePath));
}
