#pragma once

#include "PrintDestination.h"

#include <QDir>
#include <QPageSize>
#include <QPrinter>

#include <memory>
#include <vector>

// A printer for tests: every document goes to a PDF file of its own, receipt-1.pdf, receipt-2.pdf
// and so on in folder, so that each can be read back. With available false it acts as a desktop
// without any printer.
class PdfDocuments : public PrintDestination
{
public:
    explicit PdfDocuments(QString folder, QPageSize paper = QPageSize(QPageSize::A4))
        : m_folder(std::move(folder)), m_paper(std::move(paper))
    {
    }

    QPrinter* printerForNextDocument(QString* error) override
    {
        if (!available) {
            if (error)
                *error = QStringLiteral("No printer is set up.");
            return nullptr;
        }
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setPageSize(m_paper);
        printer->setOutputFileName(file(int(m_printers.size()) + 1));
        m_printers.push_back(std::move(printer));
        return m_printers.back().get();
    }

    QString file(int document) const { return QDir(m_folder).filePath(QStringLiteral("receipt-%1.pdf").arg(document)); }
    // The documents written, counted by the files that exist.
    QStringList files() const
    {
        QStringList found;
        for (int i = 1; QFile::exists(file(i)); ++i)
            found.append(file(i));
        return found;
    }

    bool available = true;

private:
    QString m_folder;
    QPageSize m_paper;
    std::vector<std::unique_ptr<QPrinter>> m_printers;
};
