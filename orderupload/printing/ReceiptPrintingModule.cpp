#include "ReceiptPrintingModule.h"

#include "MessageBoxes.h"
#include "PluginModule.h"

ReceiptPrintingModule::ReceiptPrintingModule(QStringList folders)
    : m_folders(folders.isEmpty() ? PluginModule::defaultFolders() : std::move(folders))
{
}

ReceiptPrintingModule::~ReceiptPrintingModule() = default;

ReceiptPrinting* ReceiptPrintingModule::printing()
{
    std::call_once(m_loaded, [this] {
        using Create = ReceiptPrinting* (*)();
        if (auto create = reinterpret_cast<Create>(
                PluginModule::resolve(fileName(), m_folders, "binstocking_create_receipt_printing", &m_loadError)))
            m_printing.reset(create());
    });
    return m_printing.get();
}

QString ReceiptPrintingModule::unavailable() const
{
    return QStringLiteral("Printing is not available: %1.").arg(m_loadError);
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
