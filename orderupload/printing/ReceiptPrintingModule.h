#pragma once

#include "PluginModule.h"
#include "ReceiptPrinting.h"

#include <QStringList>

// Receipt printing through the module binstocking-printing.so, which alone links Qt PrintSupport:
// loaded when printing is first asked for, so a start never waits for the printing libraries. A
// module that cannot be loaded fails each request with a box that says why, as a missing printer
// does.
class ReceiptPrintingModule : public ReceiptPrinting
{
public:
    static QString fileName() { return QStringLiteral("binstocking-printing.so"); }
    // folders empty: those of PluginModule::defaultFolders().
    explicit ReceiptPrintingModule(QStringList folders = {});
    ~ReceiptPrintingModule() override;

    bool hasDefaultPrinter(QString* description) override;
    PrintOutcome printOnDefaultPrinter(const QString& workPath, MessageBoxes& boxes, const Clock& clock) override;
    PrintOutcome saveAsPdf(const QString& workPath, const QString& path, MessageBoxes& boxes,
                           const Clock& clock) override;

private:
    ReceiptPrinting* printing();
    QString unavailable() const;

    // Loaded once, from whichever thread asks first: the window's printer check or a print's worker.
    PluginModule::Instance<ReceiptPrinting> m_printing;
};
