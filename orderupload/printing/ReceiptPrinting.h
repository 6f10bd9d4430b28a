#pragma once

#include <QString>

class Clock;
class MessageBoxes;

// What became of a run: ok is false after a failure, which a box has already shown; documents
// counts the acknowledgments ended.
struct PrintOutcome
{
    bool ok = false;
    int documents = 0;
};

// The receipts as the window and the order steps ask for them. The real one is Qt PrintSupport in
// a module loaded on first use (ReceiptPrintingModule); failures are shown in a message box.
class ReceiptPrinting
{
public:
    virtual ~ReceiptPrinting() = default;
    // Whether a default printer is set up; the printing layer's own words when it is not.
    virtual bool hasDefaultPrinter(QString* description) = 0;
    // The receipts of the tables in workPath on the desktop's default printer.
    virtual PrintOutcome printOnDefaultPrinter(const QString& workPath, MessageBoxes& boxes, const Clock& clock) = 0;
    // The same receipts in one PDF file at path, replaced only once it is complete.
    virtual PrintOutcome saveAsPdf(const QString& workPath, const QString& path, MessageBoxes& boxes,
                                   const Clock& clock) = 0;
};
