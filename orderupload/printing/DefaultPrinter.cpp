/*
 * Supplies the QPrinter that documents are drawn on, either the desktop's default printer or a PDF
 * file. Both own their printer and hand out a plain pointer, valid only while the destination
 * lives.
 */
#include "DefaultPrinter.h"

#include <QPrinter>
#include <QPrinterInfo>

DefaultPrinter::DefaultPrinter() = default;
DefaultPrinter::~DefaultPrinter() = default;

QString DefaultPrinter::name(QString* description)
{
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (!printer.isNull())
        return printer.printerName();
    // Callers that only want the name may pass null.
    if (description) {
        // Printers without a default are a choice away from working; no printer at all is a set-up job.
        *description = QPrinterInfo::availablePrinterNames().isEmpty()
                           ? QStringLiteral("No printer is set up. Add a printer in the desktop's printer settings "
                                            "and make it the default printer.")
                           : QStringLiteral("There is no default printer. Choose the default printer in the "
                                            "desktop's printer settings.");
    }
    return {};
}

QPrinter* DefaultPrinter::printerForNextDocument(QString* error)
{
    // Looked up once and kept: a default printer changed later does not affect this object.
    if (!m_printer) {
        const QString printerName = name(error);
        if (printerName.isEmpty())
            return nullptr;
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        m_printer->setPrinterName(printerName);
        if (!m_printer->isValid()) {
            // Dropped so that the next call looks the printer up again instead of returning an
            // invalid one.
            m_printer.reset();
            if (error)
                *error = QStringLiteral("The default printer %1 cannot be used.").arg(printerName);
            return nullptr;
        }
    }
    return m_printer.get();
}

PdfFile::PdfFile(const QString& path) : m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    // Set explicitly, so the format does not depend on the suffix of the path.
    m_printer->setOutputFormat(QPrinter::PdfFormat);
    m_printer->setOutputFileName(path);
}

PdfFile::~PdfFile() = default;

QPrinter* PdfFile::printerForNextDocument(QString*)
{
    // The printer exists from construction, so error is never filled.
    return m_printer.get();
}
