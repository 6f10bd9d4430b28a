#pragma once

#include "CurlFtpClient.h"
#include "CurlMailSender.h"
#include "OrderDeliverySteps.h"
#include "OrderSyncSequence.h"

class MessageBoxes;
class ReceiptPrinting;

// The order steps of the installed program: the order file's hand-over, the receipt on the default
// printer, and the delivery methods, e-mail and FTP, in the order they run.
class QuennetOrderSteps : public OrderSteps
{
public:
    QuennetOrderSteps(QString workPath, MessageBoxes& boxes, const NetworkOptions& network, ReceiptPrinting& printing);

    OrderBuild buildOrderList(const OrderHandoverRequest& request, SyncLog& log, MessageBoxes& boxes) override;
    void orderTableConfirmed(const QString& deviceName, SyncLog& log) override;
    void printOrder(MessageBoxes& boxes) override;
    QList<DeliveryMethod*> deliveryMethods() override { return {&m_email, &m_ftp}; }
    OrderHandover& handover() { return m_handover; }

private:
    QString m_workPath;
    MessageBoxes& m_boxes;
    ReceiptPrinting& m_printing;
    OrderHandover m_handover;
    // One of each for the program's life: the mail sender keeps values given in earlier sends.
    CurlMailSender m_mailSender;
    CurlFtpClient m_ftpClient;
    EmailDeliveryMethod m_email{m_mailSender};
    FtpDeliveryMethod m_ftp{m_ftpClient};
};
