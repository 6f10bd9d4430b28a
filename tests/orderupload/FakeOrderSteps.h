#pragma once

#include "OrderSyncSequence.h"
#include "PrinterCheck.h"
#include "SaveFilePicker.h"
#include "SyncLog.h"

#include <QFile>
#include <QStringList>

// Records the calls of the order steps; the build writes a one-line order file when told to succeed.
class FakeOrderSteps : public OrderSteps
{
public:
    QString prepareOrderTableToSend(SyncLog&) override
    {
        calls.append(QStringLiteral("prepare ") + sendBack);
        return sendBack;
    }
    bool buildOrderList(const QString& orderFilePath, SyncLog& log) override
    {
        calls.append(QStringLiteral("build ") + orderFilePath);
        if (!buildSucceeds) {
            log.appendLine(QStringLiteral("There were no items to transfer in BuildOrderList2()"));
            return false;
        }
        QFile file(orderFilePath);
        return file.open(QIODevice::WriteOnly) && file.write("PO-1\tC1\r\n") > 0;
    }
    void printOrder() override { calls.append(QStringLiteral("print")); }
    bool emailOrder(const OrderDelivery& delivery) override
    {
        calls.append(QStringLiteral("email ") + delivery.orderFilePath);
        delivery.log.appendLine(emailSucceeds ? QStringLiteral("Email Sent Successfully") : QStringLiteral("Email failed: refused"));
        return emailSucceeds;
    }
    bool ftpOrder(const OrderDelivery& delivery) override
    {
        calls.append(QStringLiteral("ftp ") + delivery.orderFilePath);
        if (!ftpSucceeds)
            delivery.log.appendLine(QStringLiteral("FTP Failed: refused"));
        return ftpSucceeds;
    }

    QString sendBack = QStringLiteral("Empty/ORDER.MDB");
    bool buildSucceeds = true;
    bool emailSucceeds = true;
    bool ftpSucceeds = true;
    QStringList calls;
};

class FakePrinterCheck : public PrinterCheck
{
public:
    bool hasDefaultPrinter(QString* description) const override
    {
        ++queries;
        if (!available && description)
            *description = QStringLiteral("There is no default printer.");
        return available;
    }
    bool available = false;
    mutable int queries = 0;
};

// Answers the save dialog with the next scripted path (empty: cancelled) and records each question.
class ScriptedSaveFilePicker : public SaveFilePicker
{
public:
    QString chooseSaveFile(QWidget*, const QString& caption, const QString& suggestedPath, const QString&,
                           const QString&) override
    {
        asked.append(caption + QStringLiteral(": ") + suggestedPath);
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    QStringList answers;
    QStringList asked;
};
