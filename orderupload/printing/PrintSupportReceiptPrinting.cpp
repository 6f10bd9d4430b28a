/*
 * Passes each receipt request on to AcknowledgmentPrinter, and answers the printer check by asking
 * DefaultPrinter for a name.
 */
#include "PrintSupportReceiptPrinting.h"

#include "AcknowledgmentPrinter.h"
#include "DefaultPrinter.h"

bool PrintSupportReceiptPrinting::hasDefaultPrinter(QString* description)
{
    // An empty name means no default printer, and description then holds the reason; otherwise
    // description is left untouched.
    return !DefaultPrinter::name(description).isEmpty();
}

PrintOutcome PrintSupportReceiptPrinting::printOnDefaultPrinter(const QString& workPath, MessageBoxes& boxes,
                                                                const Clock& clock)
{
    return AcknowledgmentPrinter::printOnDefaultPrinter(workPath, boxes, clock);
}

PrintOutcome PrintSupportReceiptPrinting::saveAsPdf(const QString& workPath, const QString& path, MessageBoxes& boxes,
                                                    const Clock& clock)
{
    return AcknowledgmentPrinter::saveAsPdf(workPath, path, boxes, clock);
}
