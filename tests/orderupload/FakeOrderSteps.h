#pragma once

#include "OrderSyncSequence.h"
#include "PrinterCheck.h"
#include "SaveFilePicker.h"
#include "SyncLog.h"

#include <QFile>
#include <QStringList>

// Records the calls of the order steps; the build ends as told, and writes a one-line order file
// when it is to be written.
class FakeOrderSteps : public OrderSteps
{
public:
    OrderBuild buildOrderList(const QString& orderFilePath, SyncLog& log) override
    {
        calls.append(QStringLiteral("build ") + orderFilePath);
        if (outcome == OrderBuild::Failed) {
            log.appendLine(QStringLiteral("There were no items to transfer in BuildOrderList2()"));
            return {};
        }
        QFile file(orderFilePath);
        if (outcome == OrderBuild::Written && !(file.open(QIODevice::WriteOnly) && file.write("PO-1\tC1\r\n") > 0))
            return {};
        return {outcome, sendBack, keptLines};
    }
    void orderTableConfirmed(SyncLog&) override { calls.append(QStringLiteral("confirmed")); }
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

    OrderBuild::Outcome outcome = OrderBuild::Written;
    QString sendBack = QStringLiteral("Empty/ORDER.MDB");
    int keptLines = 0;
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
