#pragma once

#include <QList>
#include <QString>

// The text of a PDF with its positions, as pdftotext -bbox (poppler-utils) reads it back. All
// lengths in twips (1440 to the inch) from the page's top-left corner; a text's y is the top of its
// character cells.
struct PdfWord
{
    QString text;
    double x = 0;
    double y = 0;
    double right = 0;
    double bottom = 0;
};

// Words that stand on one line close enough to be one printed text, the blanks between them
// counted from the gap (Liberation Sans: a blank is 0.2778 of the font size).
struct PlacedText
{
    QString text;
    double x = 0;
    double y = 0;
};

struct PdfPage
{
    double width = 0;
    double height = 0;
    QList<PdfWord> words;

    QList<PlacedText> texts() const;
    // The texts equal to text, in reading order.
    QList<PlacedText> find(const QString& text) const;
    QStringList allTexts() const;
};

class PdfText
{
public:
    // Empty, with error, when the file cannot be read.
    static QList<PdfPage> read(const QString& path, QString* error);
};
