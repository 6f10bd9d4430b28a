#pragma once

#include "DeliveryMethod.h"
#include "OrderSyncSequence.h"
#include "Outbox.h"
#include "ReceiptPrintingModule.h"
#include "SaveFilePicker.h"
#include "SyncLog.h"
#include "TableFiles.h"
#include "UploadSettings.h"

#include <QFile>
#include <QStringList>

#include <functional>
#include <memory>

// Records the calls of the order steps; the build ends as told, and writes a one-line order file
// when it is to be written.
// A delivery method that records its tries and ends as told.
class FakeDeliveryMethod : public DeliveryMethod
{
public:
    FakeDeliveryMethod(QString key, QString name, QString failedLine, QString failedMessage, QStringList& calls)
        : m_key(std::move(key)), m_name(std::move(name)), m_failedLine(std::move(failedLine)),
          m_failedMessage(std::move(failedMessage)), m_calls(calls)
    {
    }
    QString key() const override { return m_key; }
    QString name() const override { return m_name; }
    bool isOn(const UploadSettings& settings) const override
    {
        return m_key == QLatin1String("email") ? settings.g_iEmailActive == 1 : settings.ftpActive();
    }
    bool deliver(const OrderDelivery& delivery) override
    {
        m_calls.append(m_key + QLatin1Char(' ') + delivery.orderFilePath);
        if (succeeds && m_key == QLatin1String("email"))
            delivery.log.appendLine(QStringLiteral("Email Sent Successfully"));
        if (!succeeds)
            delivery.log.appendLine(m_failedLine);
        return succeeds;
    }
    QString failedStep() const override
    {
        return m_key == QLatin1String("email") ? QStringLiteral("e-mailing the order file")
                                               : QStringLiteral("storing the order file by FTP");
    }
    QString failedMessage() const override { return m_failedMessage; }

    bool succeeds = true;

private:
    QString m_key, m_name, m_failedLine, m_failedMessage;
    QStringList& m_calls;
};

// Records the calls of the order steps; the build ends as told, and writes a one-line order file
// when it is to be written, with its deliveries in the outbox as the real hand-over does.
class FakeOrderSteps : public OrderSteps
{
public:
    explicit FakeOrderSteps(QString dataFolder = {}) : dataFolder(std::move(dataFolder)) {}

    OrderBuild buildOrderList(const OrderHandoverRequest& request, SyncLog& log, MessageBoxes&) override
    {
        calls.append(QStringLiteral("build ") + request.orderFilePath);
        lastRequest = request;
        if (whileBuilding)
            whileBuilding(request);
        if (outcome == OrderBuild::Failed) {
            log.appendLine(QStringLiteral("There were no items to transfer in BuildOrderList2()"));
            return {};
        }
        QFile file(request.orderFilePath);
        if (outcome == OrderBuild::Written && !(file.open(QIODevice::WriteOnly) && file.write("PO-1\tC1\r\n") > 0))
            return {};
        if (outcome == OrderBuild::Written && !dataFolder.isEmpty())
            Outbox(dataFolder).add(request.orderFilePath, request.deliveries, request.messageIdDomain);
        return {outcome, sendBack, keptLines, outcome == OrderBuild::Written ? 1 : 0};
    }
    void orderTableConfirmed(const QString& deviceName, SyncLog&) override
    {
        calls.append(QStringLiteral("confirmed ") + deviceName);
        calls.last() = calls.last().trimmed();
    }
    void printOrder(MessageBoxes&) override
    {
        calls.append(QStringLiteral("print"));
        if (whilePrinting)
            whilePrinting();
    }
    QList<DeliveryMethod*> deliveryMethods() override { return {&email, &ftp}; }

    QString dataFolder;
    OrderBuild::Outcome outcome = OrderBuild::Written;
    QString sendBack = TableFiles::emptyOrders();
    int keptLines = 0;
    QStringList calls;
    OrderHandoverRequest lastRequest;
    std::function<void(const OrderHandoverRequest&)> whileBuilding; // runs inside the build
    std::function<void()> whilePrinting;                            // runs inside the print
    FakeDeliveryMethod email{QStringLiteral("email"), QStringLiteral("e-mail"), QStringLiteral("Email failed: refused"),
                             QStringLiteral("Email Failed! Check sync log for details."), calls};
    FakeDeliveryMethod ftp{QStringLiteral("ftp"), QStringLiteral("FTP"), QStringLiteral("FTP Failed: refused"),
                           QStringLiteral("FTP Failed! Check sync log for details."), calls};
};

// The default printer as told; receipts go through the real printing module of the build's
// application folder (or of moduleFolders, where a test puts none).
class FakeReceiptPrinting : public ReceiptPrinting
{
public:
    bool hasDefaultPrinter(QString* description) override
    {
        ++queries;
        if (!fakePrinterCheck)
            return module().hasDefaultPrinter(description);
        if (!available && description)
            *description = QStringLiteral("There is no default printer.");
        return available;
    }
    PrintOutcome printOnDefaultPrinter(const QString& workPath, MessageBoxes& boxes, const Clock& clock) override
    {
        return module().printOnDefaultPrinter(workPath, boxes, clock);
    }
    PrintOutcome saveAsPdf(const QString& workPath, const QString& path, MessageBoxes& boxes,
                           const Clock& clock) override
    {
        return module().saveAsPdf(workPath, path, boxes, clock);
    }
    bool available = false;
    bool fakePrinterCheck = true; // false: the module answers
    int queries = 0;
    QStringList moduleFolders{QStringLiteral(APP_DIR)};

private:
    ReceiptPrintingModule& module()
    {
        if (!m_module)
            m_module = std::make_unique<ReceiptPrintingModule>(moduleFolders);
        return *m_module;
    }
    std::unique_ptr<ReceiptPrintingModule> m_module;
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
