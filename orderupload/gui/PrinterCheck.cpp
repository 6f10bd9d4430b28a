/*
 * Asks DefaultPrinter for the name; an empty one means there is no default printer.
 */
#include "PrinterCheck.h"

#include "DefaultPrinter.h"

bool SystemPrinterCheck::hasDefaultPrinter(QString* description) const
{
    return !DefaultPrinter::name(description).isEmpty();
}
