#pragma once

#include "ReceiptPrinting.h"

// Receipt printing on Qt PrintSupport: the default printer as CUPS names it, and PDF files. What
// binstocking-printing.so hands out; tests of the printing may use it directly.
class PrintSupportReceiptPrinting : public ReceiptPrinting
{
public:
    bool hasDefaultPrinter(QString* description) override;
    PrintOutcome printOnDefaultPrinter(const QString& workPath, MessageBoxes& boxes, const Clock& clock) override;
    PrintOutcome saveAsPdf(const QString& workPath, const QString& path, MessageBoxes& boxes,
                           const Clock& clock) override;
};
