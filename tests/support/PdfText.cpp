/*
 * Runs pdftotext and turns its word boxes into pages of words measured in twips. A page then joins
 * neighbouring words into printed texts, judging by the gap between them. Nothing is cached:
 * find() and allTexts() both go through texts(), which sorts and joins the words anew on each
 * call.
 */
#include "PdfText.h"

#include <QProcess>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

namespace {

// pdftotext measures in points, 72 to the inch, and 1440 / 72 = 20.
constexpr double kTwipsPerPoint = 20.0;
// pdftotext gives a word the font's full cell height: ascent plus descent, 1.117 em for
// Liberation Sans. Its blank is 0.2778 em wide.
constexpr double kCellHeightPerEm = 1.1172;
constexpr double kBlankPerEm = 0.2778;
constexpr double kSameLine = 2.0; // twips
constexpr int kMostBlanksInAText = 3;

double attribute(const QXmlStreamReader& xml, const char* name)
{
    return xml.attributes().value(QLatin1String(name)).toDouble() * kTwipsPerPoint;
}

} // namespace

QList<PdfPage> PdfText::read(const QString& path, QString* error)
{
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-enc"),
                                                  QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    if (!pdftotext.waitForFinished(30000) || pdftotext.exitStatus() != QProcess::NormalExit ||
        pdftotext.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("pdftotext failed on %1: %2 %3")
                         .arg(path, pdftotext.errorString(), QString::fromUtf8(pdftotext.readAllStandardError()));
        return {};
    }
    QList<PdfPage> pages;
    QXmlStreamReader xml(pdftotext.readAllStandardOutput());
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("page")) {
            pages.append({attribute(xml, "width"), attribute(xml, "height"), {}});
        } else if (xml.name() == QLatin1String("word") && !pages.isEmpty()) {
            PdfWord word;
            word.x = attribute(xml, "xMin");
            word.y = attribute(xml, "yMin");
            word.right = attribute(xml, "xMax");
            word.bottom = attribute(xml, "yMax");
            // Reading the text moves the reader on to the end tag, where the attributes are gone,
            // so the box has to be read first.
            word.text = xml.readElementText();
            pages.last().words.append(word);
        }
    }
    // Malformed output gives no pages at all, not the ones read up to the error.
    if (xml.hasError()) {
        if (error)
            *error = QStringLiteral("Cannot read what pdftotext made of %1: %2").arg(path, xml.errorString());
        return {};
    }
    return pages;
}

QList<PlacedText> PdfPage::texts() const
{
    QList<PdfWord> sorted = words;
    std::stable_sort(sorted.begin(), sorted.end(), [](const PdfWord& a, const PdfWord& b) {
        if (std::abs(a.y - b.y) > kSameLine)
            return a.y < b.y;
        return a.x < b.x;
    });
    QList<PlacedText> texts;
    double lastRight = 0;
    double lastY = 0;
    for (const PdfWord& word : std::as_const(sorted)) {
        // The font size is worked back from the cell height: a cell of 223.44 twips means a size
        // of 200 twips (10 points) and a blank of 55.56. A gap of 60 twips then rounds to 1 blank,
        // while 240 rounds to 4 and starts a new text.
        const double blank = (word.bottom - word.y) / kCellHeightPerEm * kBlankPerEm;
        const int blanks = int(std::lround((word.x - lastRight) / blank));
        // Zero blanks joins the pieces without a space; an overlap of half a blank or more rounds
        // below zero and starts a new text.
        if (!texts.isEmpty() && std::abs(word.y - lastY) <= kSameLine && blanks >= 0 && blanks <= kMostBlanksInAText) {
            texts.last().text += QString(blanks, QLatin1Char(' ')) + word.text;
        } else {
            texts.append({word.text, word.x, word.y});
            // Kept from the first word of the text, so small vertical shifts cannot add up along a
            // line.
            lastY = word.y;
        }
        lastRight = word.right;
    }
    return texts;
}

QList<PlacedText> PdfPage::find(const QString& text) const
{
    QList<PlacedText> found;
    for (const PlacedText& placed : texts()) {
        if (placed.text == text)
            found.append(placed);
    }
    return found;
}

QStringList PdfPage::allTexts() const
{
    QStringList all;
    for (const PlacedText& placed : texts())
        all.append(placed.text);
    return all;
}
