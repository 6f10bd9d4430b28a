#include "PrinterCheck.h"

#include <QPrinterInfo>

bool SystemPrinterCheck::hasDefaultPrinter(QString* description) const
{
    if (!QPrinterInfo::defaultPrinter().isNull())
        return true;
    if (description)
        *description = QStringLiteral("There is no default printer. Set up a printer and make it the default one.");
    return false;
}
