#pragma once

#include <QFont>
#include <QPainter>
#include <QString>

class PrintDestination;
class QPrinter;

// The printer as the acknowledgment draws on it: positions and sizes in twips (1440 to the inch)
// from the top-left corner of the printable area, a current font, and a drawing cursor.
//
// print() puts the top-left corner of the text's first character cell at the cursor, then moves the
// cursor to the start of the next line (X = 0, Y + the line height). A text that would reach below
// the printable area goes to the top of a new page, and a cursor that relative moves left above the
// top of a page draws at the top, so no text is ever lost off the page. A document begins with its
// first text and ends with endDoc(); what the destination does with it then (a print job, or pages
// of a file) is up to the destination. Nothing throws: failures return false with errorString().
class TwipsPrinter
{
public:
    enum class Orientation
    {
        Portrait,
        Landscape
    };

    explicit TwipsPrinter(PrintDestination& destination);
    ~TwipsPrinter(); // a document still open is ended, so the printer is never left half used
    TwipsPrinter(const TwipsPrinter&) = delete;
    TwipsPrinter& operator=(const TwipsPrinter&) = delete;

    // Asks the destination for the printer of the next document; false when no printer is set up.
    bool selectPrinter();

    // Applies to the next page begun.
    void setOrientation(Orientation orientation) { m_orientation = orientation; }
    void setFontName(const QString& family);
    void setFontSize(double points);
    // The title the next document carries in the print queue.
    void setDocumentName(const QString& name) { m_documentName = name; }

    // Measured with the printer's own font metrics; 0 before a printer is selected.
    double textWidth(const QString& text) const;
    // The height of text's lines in the current font.
    double textHeight(const QString& text) const;

    double currentX() const { return m_x; }
    double currentY() const { return m_y; }
    void setCurrentX(double twips) { m_x = twips; }
    void setCurrentY(double twips) { m_y = twips; }

    bool print(const QString& text);
    bool endDoc();
    // For a destination that collects documents: closes the file. Without any document drawn, no
    // file is made.
    bool finish();

    // The printable area of the current page, in twips; empty before a printer is selected.
    QSizeF printableSize() const;
    // Pages begun in the document being drawn.
    int pageCount() const { return m_pages; }
    QString errorString() const { return m_error; }

private:
    bool fail(const QString& error);
    bool beginDocument();
    bool beginPage();
    double deviceUnits(double twips) const;
    QPointF printableOrigin() const;

    PrintDestination& m_destination;
    QPrinter* m_printer = nullptr;
    bool m_printerUnused = false; // selected, and no document drawn on it yet
    QPainter m_painter;
    bool m_documentOpen = false;
    bool m_documentEnded = false; // in a collecting destination: the next text begins a new page
    int m_pages = 0;
    Orientation m_orientation = Orientation::Portrait;
    QFont m_font;
    QString m_documentName;
    double m_x = 0;
    double m_y = 0;
    QString m_error;
};
