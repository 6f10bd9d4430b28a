#pragma once

#include "PrintDestination.h"

#include <QString>

#include <memory>

// The desktop's default printer, as CUPS names it; each document is a print job of its own.
class DefaultPrinter : public PrintDestination
{
public:
    DefaultPrinter();
    ~DefaultPrinter() override;

    // The default printer's name; empty, with the printing layer's description of the failure in
    // description, when no printer is set up.
    static QString name(QString* description);

    // The default printer at the first document; later documents go to the same printer.
    QPrinter* printerForNextDocument(QString* error) override;

private:
    std::unique_ptr<QPrinter> m_printer;
};

// One PDF file that collects every document, each beginning on a new page.
class PdfFile : public PrintDestination
{
public:
    explicit PdfFile(const QString& path);
    ~PdfFile() override;

    QPrinter* printerForNextDocument(QString* error) override;
    bool collectsDocuments() const override { return true; }

private:
    std::unique_ptr<QPrinter> m_printer;
};
