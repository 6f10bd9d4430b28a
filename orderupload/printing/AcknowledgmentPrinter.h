#pragma once

#include "ReceiptPrinting.h"

#include <QLocale>
#include <QString>

class Clock;
class MessageBoxes;
class PrintDestination;

// The order acknowledgment (receipt): one document per customer that carries a purchase order
// number and has order lines, made from the user, customer and order tables in the application
// folder. Failures are shown in one message box; nothing goes to the sync log.
class AcknowledgmentPrinter
{
public:
    AcknowledgmentPrinter(QString workPath, PrintDestination& destination, MessageBoxes& boxes, const Clock& clock,
                          QLocale moneyLocale = QLocale::system());

    PrintOutcome PrintOrder2();

    // The receipts on the desktop's default printer, as "Print a receipt." and "Reprint receipt" ask.
    static PrintOutcome printOnDefaultPrinter(const QString& workPath, MessageBoxes& boxes, const Clock& clock);
    // The same receipts in one PDF file at path, replaced only once it is complete. Says so in a
    // box when there is no receipt to save.
    static PrintOutcome saveAsPdf(const QString& workPath, const QString& path, MessageBoxes& boxes,
                                  const Clock& clock);

private:
    PrintOutcome fail(const QString& description, int documents);

    QString m_workPath;
    PrintDestination& m_destination;
    MessageBoxes& m_boxes;
    const Clock& m_clock;
    QLocale m_money;
};
