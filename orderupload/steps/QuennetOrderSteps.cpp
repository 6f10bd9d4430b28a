/*
 * Carries out the order steps of a HotSync by passing them on: building and confirming the order
 * table go to the hand-over, printing to the receipt printing.
 */
#include "QuennetOrderSteps.h"

#include "Clock.h"
#include "MessageBoxes.h"
#include "ReceiptPrinting.h"
#include "SyncLog.h"

// m_workPath must stay declared before m_handover, which is built from it.
QuennetOrderSteps::QuennetOrderSteps(QString workPath, MessageBoxes& boxes, const NetworkOptions& network,
                                     ReceiptPrinting& printing)
    : m_workPath(std::move(workPath)), m_boxes(boxes), m_printing(printing), m_handover(m_workPath, boxes),
      m_mailSender(network), m_ftpClient(network)
{
    // What a build that was stopped before its order file took its name left behind.
    m_handover.tidy();
}

OrderBuild QuennetOrderSteps::buildOrderList(const OrderHandoverRequest& request, SyncLog& log, MessageBoxes& boxes)
{
    return m_handover.build(request, log, boxes);
}

void QuennetOrderSteps::orderTableConfirmed(const QString& deviceName, SyncLog& log)
{
    m_handover.confirmed(deviceName, log);
}

// The sequence runs this off the window's thread, so boxes go to the caller's object, not to
// m_boxes.
void QuennetOrderSteps::printOrder(MessageBoxes& boxes)
{
    const SystemClock clock;
    m_printing.printOnDefaultPrinter(m_workPath, boxes, clock);
}
