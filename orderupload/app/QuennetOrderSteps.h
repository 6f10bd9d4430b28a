#pragma once

#include "OrderSyncSequence.h"

class MessageBoxes;

// The order steps of the installed program: the order file builder, the receipt on the default
// printer, and the deliveries, which this version does not have yet. Those say so in the sync log
// instead of pretending the order went out.
class QuennetOrderSteps : public OrderSteps
{
public:
    QuennetOrderSteps(QString workPath, MessageBoxes& boxes);

    QString prepareOrderTableToSend(SyncLog& log) override;
    bool buildOrderList(const QString& orderFilePath, SyncLog& log) override;
    void printOrder() override;
    bool emailOrder(const QString& orderFilePath, SyncLog& log) override;
    void ftpOrder(const QString& orderFilePath, SyncLog& log) override;

private:
    QString m_workPath;
    MessageBoxes& m_boxes;
};
