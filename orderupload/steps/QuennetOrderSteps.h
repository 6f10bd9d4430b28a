#pragma once

#include "CurlFtpClient.h"
#include "CurlMailSender.h"
#include "OrderSyncSequence.h"

class MessageBoxes;

// The order steps of the installed program: the order file's hand-over, the receipt on the default
// printer, and the deliveries by e-mail and FTP.
class QuennetOrderSteps : public OrderSteps
{
public:
    QuennetOrderSteps(QString workPath, MessageBoxes& boxes, const NetworkOptions& network);

    OrderBuild buildOrderList(const QString& orderFilePath, SyncLog& log) override;
    void orderTableConfirmed(SyncLog& log) override;
    void printOrder() override;
    bool emailOrder(const OrderDelivery& delivery) override;
    bool ftpOrder(const OrderDelivery& delivery) override;

private:
    QString m_workPath;
    MessageBoxes& m_boxes;
    OrderHandover m_handover;
    // One of each for the program's life: the mail sender keeps values given in earlier sends.
    CurlMailSender m_mailSender;
    CurlFtpClient m_ftpClient;
};
