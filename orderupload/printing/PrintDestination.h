#pragma once

class QPrinter;
class QString;

// Where the documents of a TwipsPrinter go: a printer that takes each document as a job of its own,
// or one file that collects them all, each starting on a new page.
class PrintDestination
{
public:
    virtual ~PrintDestination() = default;
    // The printer the next document is drawn on, made in high resolution; it stays owned by the
    // destination. Null, with the reason in error, when there is none (no printer set up).
    virtual QPrinter* printerForNextDocument(QString* error) = 0;
    virtual bool collectsDocuments() const { return false; }
};
