/*
 * Forwards each receipt request to an implementation obtained from a loaded module. Without one,
 * the printer check returns the reason in its description, and the two printing calls show it in a
 * box and report no documents.
 */
#include "ReceiptPrintingModule.h"

#include "MessageBoxes.h"
#include "PluginModule.h"

// The symbol name and the cast must match the module's extern "C" function, which takes nothing
// and returns a ReceiptPrinting pointer; the compiler cannot check either.
ReceiptPrintingModule::ReceiptPrintingModule(QStringList folders)
    : m_printing(fileName(), std::move(folders), "binstocking_create_receipt_printing",
                 [](void* factory) { return reinterpret_cast<ReceiptPrinting* (*)()>(factory)(); })
{
}

ReceiptPrintingModule::~ReceiptPrintingModule() = default;

ReceiptPrinting* ReceiptPrintingModule::printing()
{
    return m_printing.get();
}

QString ReceiptPrintingModule::unavailable() const
{
    return QStringLiteral("Printing is not available: %1.").arg(m_printing.error());
}

bool ReceiptPrintingModule::hasDefaultPrinter(QString* description)
{
    if (ReceiptPrinting* loaded = printing())
        return loaded->hasDefaultPrinter(description);
    if (description)
        *description = unavailable();
    return false;
}

PrintOutcome ReceiptPrintingModule::printOnDefaultPrinter(const QString& workPath, MessageBoxes& boxes,
                                                          const Clock& clock)
{
    if (ReceiptPrinting* loaded = printing())
        return loaded->printOnDefaultPrinter(workPath, boxes, clock);
    // Shown only when nothing was loaded; a loaded implementation shows its own failures.
    boxes.tell(unavailable());
    return {false, 0};
}

PrintOutcome ReceiptPrintingModule::saveAsPdf(const QString& workPath, const QString& path, MessageBoxes& boxes,
                                              const Clock& clock)
{
    if (ReceiptPrinting* loaded = printing())
        return loaded->saveAsPdf(workPath, path, boxes, clock);
    boxes.tell(unavailable());
    return {false, 0};
}
