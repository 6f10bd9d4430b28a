#include "QuennetOrderSteps.h"

#include "AcknowledgmentPrinter.h"
#include "Clock.h"
#include "MessageBoxes.h"
#include "OrderDeliverySteps.h"
#include "SyncLog.h"

QuennetOrderSteps::QuennetOrderSteps(QString workPath, MessageBoxes& boxes, const NetworkOptions& network)
    : m_workPath(std::move(workPath))
    , m_boxes(boxes)
    , m_handover(m_workPath, boxes)
    , m_mailSender(network)
    , m_ftpClient(network)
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

bool QuennetOrderSteps::emailOrder(const OrderDelivery& delivery)
{
    return OrderEmailer(m_mailSender).emailOrder(delivery);
}

bool QuennetOrderSteps::ftpOrder(const OrderDelivery& delivery)
{
    return OrderFtpUploader(m_ftpClient).ftpOrder(delivery);
}
