/*
 * Carries out the order steps by passing each one to a helper made for that single call. Between
 * calls only the work path, the message boxes and the mail and FTP clients stay, and both clients
 * are built from the same network options.
 */
#include "QuennetOrderSteps.h"

#include "AcknowledgmentPrinter.h"
#include "Clock.h"
#include "MessageBoxes.h"
#include "OrderDeliverySteps.h"
#include "OrderFileBuilder.h"
#include "SyncLog.h"
#include "UnsentOrderLines.h"

QuennetOrderSteps::QuennetOrderSteps(QString workPath, MessageBoxes& boxes, const NetworkOptions& network)
    : m_workPath(std::move(workPath))
    , m_boxes(boxes)
    , m_mailSender(network)
    , m_ftpClient(network)
{
}

QString QuennetOrderSteps::prepareOrderTableToSend(SyncLog& log)
{
    UnsentOrderLines unsent(m_workPath);
    const int kept = unsent.prepare();
    // A negative count is a failure: the reason goes to the log and an empty path is returned.
    // Zero is a success with nothing held back, so it leaves no line in the log.
    if (kept < 0) {
        log.appendLine(QStringLiteral("Error: ") + unsent.errorString());
        return QString();
    }
    if (kept > 0)
        log.appendLine(QStringLiteral("Order lines without a purchase order number kept on the handheld: %1").arg(kept));
    return unsent.tableToSend();
}

bool QuennetOrderSteps::buildOrderList(const QString& orderFilePath, SyncLog& log)
{
    return OrderFileBuilder(m_workPath, orderFilePath, log, m_boxes).build();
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
