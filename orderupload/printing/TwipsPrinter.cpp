/*
 * Draws text at a cursor kept in twips, converting to the printer's device units only when
 * drawing. The first print() opens a document, later ones add pages as the text runs down, and
 * endDoc() closes it or, for a destination that collects documents, only marks it ended. In that
 * case finish() must follow the last document. Two flags, open and ended, carry this state between
 * the calls.
 */
#include "TwipsPrinter.h"

#include "PrintDestination.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPrinter>

namespace {

constexpr double kTwipsPerInch = 1440.0;
// A point is 1/72 inch, so 1440 / 72 = 20 twips.
constexpr double kTwipsPerPoint = 20.0;

// QPageLayout rounds when it converts its own units; the printable area is wanted exactly.
double pointsPerUnit(QPageLayout::Unit unit)
{
    switch (unit) {
    case QPageLayout::Millimeter:
        return 72.0 / 25.4;
    case QPageLayout::Point:
        return 1.0;
    case QPageLayout::Inch:
        return 72.0;
    case QPageLayout::Pica:
        return 12.0;
    case QPageLayout::Didot:
        return 1.065826771;
    case QPageLayout::Cicero:
        return 12.789921252;
    }
    return 1.0;
}

// A PDF is named by its file, a printer by its own name.
QString printerDescription(const QPrinter& printer)
{
    return printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : printer.printerName();
}

} // namespace

TwipsPrinter::TwipsPrinter(PrintDestination& destination) : m_destination(destination), m_font(QStringLiteral("Arial"))
{
    m_font.setPointSizeF(10);
}

TwipsPrinter::~TwipsPrinter()
{
    if (m_painter.isActive())
        m_painter.end();
}

bool TwipsPrinter::fail(const QString& error)
{
    m_error = error;
    return false;
}

// Marks the printer unused, so that the first document takes it instead of asking the destination
// again.
bool TwipsPrinter::selectPrinter()
{
    QString error;
    QPrinter* printer = m_destination.printerForNextDocument(&error);
    if (!printer)
        return fail(error);
    m_printer = printer;
    m_printerUnused = true;
    return true;
}

void TwipsPrinter::setFontName(const QString& family)
{
    m_font.setFamily(family);
}

void TwipsPrinter::setFontSize(double points)
{
    m_font.setPointSizeF(points);
}

// At 600 dots per inch, 5760 twips become 5760 * 600 / 1440 = 2400 units. Needs a selected
// printer.
double TwipsPrinter::deviceUnits(double twips) const
{
    return twips * m_printer->resolution() / kTwipsPerInch;
}

double TwipsPrinter::textWidth(const QString& text) const
{
    if (!m_printer)
        return 0;
    return QFontMetricsF(m_font, m_printer).horizontalAdvance(text) * kTwipsPerInch / m_printer->resolution();
}

double TwipsPrinter::textHeight(const QString& text) const
{
    if (!m_printer)
        return 0;
    // Empty text counts as one line, so printing it moves the cursor down a line.
    const qsizetype lines = text.count(QLatin1Char('\n')) + 1;
    return lines * QFontMetricsF(m_font, m_printer).height() * kTwipsPerInch / m_printer->resolution();
}

QSizeF TwipsPrinter::printableSize() const
{
    if (!m_printer)
        return {};
    const QPageLayout layout = m_printer->pageLayout();
    // Margins come in the layout's own unit. With points the factor is 20: a page 612 points wide
    // with 18-point margins leaves 12240 - 720 = 11520 twips.
    const double factor = pointsPerUnit(layout.units()) * kTwipsPerPoint;
    const QMarginsF margins = layout.minimumMargins();
    const QSizeF full = layout.fullRect(QPageLayout::Point).size() * kTwipsPerPoint;
    return {full.width() - (margins.left() + margins.right()) * factor,
            full.height() - (margins.top() + margins.bottom()) * factor};
}

QPointF TwipsPrinter::printableOrigin() const
{
    const QPageLayout layout = m_printer->pageLayout();
    const double factor = pointsPerUnit(layout.units()) * kTwipsPerPoint;
    return {deviceUnits(layout.minimumMargins().left() * factor), deviceUnits(layout.minimumMargins().top() * factor)};
}

// Makes sure a page is ready for drawing: continues an open document, starts a new page after an
// ended one, or starts the painter. The cursor stays where the caller set it.
bool TwipsPrinter::beginDocument()
{
    if (m_documentOpen && !m_documentEnded)
        return true;
    if (m_documentOpen) {
        // The destination collects documents: the next one begins on a page of its own.
        m_documentEnded = false;
        // beginPage() counts the new page, which brings this to 1.
        m_pages = 0;
        return beginPage();
    }
    // The printer from selectPrinter() serves the first document; each later start asks the
    // destination again.
    if (!m_printerUnused && !selectPrinter())
        return false;
    m_printerUnused = false;
    // Positions are taken from the paper's corner and moved by the printable area's margins here,
    // the same on every printer.
    m_printer->setFullPage(true);
    // Page set-up and title must be in place before the painter begins, which opens the first
    // page.
    m_printer->setPageOrientation(m_orientation == Orientation::Portrait ? QPageLayout::Portrait
                                                                         : QPageLayout::Landscape);
    m_printer->setDocName(m_documentName);
    if (!m_painter.begin(m_printer))
        return fail(QStringLiteral("Cannot start printing on %1").arg(printerDescription(*m_printer)));
    m_documentOpen = true;
    m_pages = 1;
    return true;
}

bool TwipsPrinter::beginPage()
{
    // Set before newPage(), so that it applies to the page about to begin.
    m_printer->setPageOrientation(m_orientation == Orientation::Portrait ? QPageLayout::Portrait
                                                                         : QPageLayout::Landscape);
    if (!m_printer->newPage())
        return fail(QStringLiteral("Cannot begin a new page on %1").arg(printerDescription(*m_printer)));
    ++m_pages;
    return true;
}

bool TwipsPrinter::print(const QString& text)
{
    if (!beginDocument())
        return false;
    const double height = textHeight(text);
    if (m_y < 0)
        m_y = 0;
    // A text taller than the page is drawn at the top, where a further page would not help. With
    // 15120 twips of height, a 230-twip line at 15000 would reach 15230 and moves to a new page.
    if (m_y > 0 && m_y + height > printableSize().height()) {
        if (!beginPage())
            return false;
        m_y = 0;
    }
    if (!text.isEmpty()) {
        m_painter.setFont(m_font);
        const QPointF origin = printableOrigin();
        // drawText() places the baseline, so the ascent, already in device units, is added to
        // bring the top of the text to the cursor.
        const double ascent = QFontMetricsF(m_font, m_printer).ascent();
        m_painter.drawText(QPointF(origin.x() + deviceUnits(m_x), origin.y() + deviceUnits(m_y) + ascent), text);
    }
    m_x = 0;
    m_y += height;
    return true;
}

// With a collecting destination the page break waits for the next text, so no blank page follows
// the last document.
bool TwipsPrinter::endDoc()
{
    if (!m_documentOpen || m_documentEnded)
        return true;
    if (m_destination.collectsDocuments()) {
        m_documentEnded = true;
        return true;
    }
    return finish();
}

bool TwipsPrinter::finish()
{
    if (!m_documentOpen)
        return true;
    // Cleared before the painter ends, so a failed finish is not tried again: a second call
    // returns true.
    m_documentOpen = false;
    m_documentEnded = false;
    // Ending the painter hands the document to the printing system.
    if (!m_painter.end() || m_printer->printerState() == QPrinter::Error)
        return fail(QStringLiteral("Printing on %1 did not finish").arg(printerDescription(*m_printer)));
    return true;
}
