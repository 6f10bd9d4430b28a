/*
 * Prints order receipts from small tables to PDF files, reads the PDFs back and compares where the
 * texts stand, in twips, with positions worked out from the font's line heights. A test fills a
 * Tables object, whose print() runs AcknowledgmentPrinter with PDF output, scripted message boxes
 * and a fixed clock, and returns outcome, pages and box texts in a Run. placedAt() and centredAt()
 * then answer with an empty string or a message that says what was found instead. Rows must be
 * added before print(), and run.error belongs before any use of the pages, because reading stops
 * at the first PDF that fails. Other tests go straight to TwipsPrinter's cursor rules, the text
 * functions and saveAsPdf().
 */
#include "AcknowledgmentLayout.h"
#include "AcknowledgmentPrinter.h"
#include "FixedClock.h"
#include "PdfDocuments.h"
#include "PdfText.h"
#include "ScriptedMessageBoxes.h"
#include "TableFile.h"
#include "TestEnvironment.h"
#include "TwipsPrinter.h"

#include <QProcess>
#include <QTest>

#include <sys/stat.h>

#include <cmath>

namespace {

// "Arial" is Liberation Sans here; its line heights on a 1200 dpi printer, in twips.
constexpr double kLine12 = 268.14;
// The height one printed line of order data takes: after each value the cursor is this much lower,
// so the expected positions below add it once per value.
constexpr double kLine10 = 223.89;
// 1.4 * 268.14 = 375.40 twips, which puts the column headings, at 14 * L, 5255.5 twips down the
// page.
constexpr double L = 1.4 * kLine12; // the acknowledgment's line step
// A point is 20 twips, so this allows a tenth of a point for rounding on the way through the PDF.
constexpr double kTolerance = 2.0;  // twips
// Where the first order line's cursor stands before its first value goes up by 202: the
// headings' line, the rule's line, then one line step.
constexpr double Y0 = 15 * L + 2 * kLine10;

// 94 dashes with 93 blanks between them, 187 characters. The last blank is trimmed because a blank
// at the end of a line leaves nothing on the page to read back.
const QString kRule = QStringLiteral("- ").repeated(94).trimmed();
const QString kAcknowledgment = QStringLiteral("* * * A C K N O W L E D G M E N T * * *");

// Where a text stands on a page; empty when it is there exactly once, at (x, y).
QString placedAt(const PdfPage& page, const QString& text, double x, double y)
{
    // The answer is a message and not a bool, so that a QCOMPARE with QString() shows on failure
    // where the text really stood.
    const QList<PlacedText> found = page.find(text);
    // A text found twice fails as well as one not found: with two hits it would be unclear which
    // of them to measure. Expected texts therefore have to be unique on their page.
    if (found.size() != 1) {
        return QStringLiteral("\"%1\" found %2 times; the page holds: %3")
            .arg(text)
            .arg(found.size())
            .arg(page.allTexts().join(QStringLiteral(" | ")));
    }
    // Each axis is checked by itself, and a difference of exactly kTolerance still passes.
    if (std::abs(found.first().x - x) > kTolerance || std::abs(found.first().y - y) > kTolerance) {
        return QStringLiteral("\"%1\" at (%2, %3), expected (%4, %5)")
            .arg(text)
            .arg(found.first().x, 0, 'f', 1)
            .arg(found.first().y, 0, 'f', 1)
            .arg(x, 0, 'f', 1)
            .arg(y, 0, 'f', 1);
    }
    // The empty string is what the callers compare with, so it has to stay the one result that
    // means success.
    return {};
}

// A header line: at y, and centred on 5760 with the blanks that end it (12 points: 66.7 twips each).
QString centredAt(const PdfPage& page, const QString& text, double y, int trailingBlanks = 0)
{
    // This loop only looks for some word on the wanted line. The first one found leads to a return
    // in the same pass, and the code after the loop is reached only when the line is empty.
    for (const PdfWord& first : page.words) {
        if (std::abs(first.y - y) > kTolerance)
            continue;
        // The right edge comes from the last word on the line, since a PlacedText is used here for
        // its start only.
        double right = first.right;
        for (const PdfWord& word : page.words) {
            if (std::abs(word.y - y) <= kTolerance)
                right = std::max(right, word.right);
        }
        // The text must be on the page once, and on this line; the same words at another height do
        // not count.
        const QList<PlacedText> found = page.find(text);
        if (found.size() != 1 || std::abs(found.first().y - y) > kTolerance)
            return QStringLiteral("\"%1\" not on the line at %2: %3").arg(text).arg(y).arg(page.allTexts().join(" | "));
        // Blanks at the end count when a line is centred but cannot be seen in the PDF, so their
        // width is added back: 0.2778 of the 240 twips that 12 points make, or 66.7 each. For
        // "Tel" with one blank that moves the centre by 33.3 twips, far more than the tolerance.
        const double centre = (found.first().x + right + trailingBlanks * 0.2778 * 240) / 2;
        if (std::abs(centre - 5760) > kTolerance)
            return QStringLiteral("\"%1\" centred on %2").arg(text).arg(centre);
        return {};
    }
    return QStringLiteral("nothing on the line at %1: %2").arg(y).arg(page.allTexts().join(" | "));
}

// One expected text with its place in twips from the top left corner of the page, y growing
// downwards.
struct Placement
{
    QString text;
    double x;
    double y;
};

// The three tables of a HotSync in an application folder, named as the sync writes them.
struct Tables
{
    TestEnvironment env;
    // Initialised from env, so env has to stay declared before it: members are built in the order
    // of their declaration.
    QString work = env.file(QStringLiteral("app"));

    Tables()
    {
        TestEnvironment::makeTable(QStringLiteral("USERINFO"), file("USERINFO.MDB"));
        TestEnvironment::makeTable(QStringLiteral("CUSTOMER"), file("CUSTOMER.MDB"));
        TestEnvironment::makeTable(QStringLiteral("ORDER"), file("ORDER.MDB"));
    }
    QString file(const char* name) const { return QDir(work).filePath(QString::fromLatin1(name)); }

    // Values in column order; a null QVariant leaves the field null.
    static bool add(const QString& path, const QVariantList& values)
    {
        // The table is opened afresh for each row and released on return, so no TableFile of a
        // test is still open when print() reads the folder.
        TableFile table;
        if (!table.open(path))
            return false;
        auto row = table.appender();
        for (int i = 0; i < values.size(); ++i) {
            // A refused value returns before update(), so the row is not completed and the
            // caller's QVERIFY fails at the line that asked for it.
            if (!values.at(i).isNull() && !row->setValue(i, values.at(i)))
                return false;
        }
        return row->update();
    }
    bool user()
    {
        // Name, street, town, telephone and fax, the five header lines above the title; the "Tel"
        // and "Fax" prefixes are not stored but come from the printing.
        return add(file("USERINFO.MDB"), {"Ann Seller", "12 Depot Rd", "Decatur, IL 62521", "555-0100", "555-0199"});
    }
    // A null po leaves the customer without a receipt, and a null state tests how the town line
    // closes up.
    bool customer(const QString& id, const QString& name, const QVariant& po, const QVariant& state = "IL")
    {
        return add(file("CUSTOMER.MDB"), {id, name, "1 Main St", "Springfield", state, "62701", "555-0111", "Pat", po});
    }
    // The prices come before the descriptions here, unlike in the table, so that the descriptions
    // can have defaults.
    bool line(const QString& customer, const QVariant& part, const QVariant& customerPart, const QVariant& quantity,
              const QVariant& unitPrice, const QVariant& totalPrice, const QVariant& description1 = "Widget",
              const QVariant& description2 = "Blue")
    {
        // Back in the table's column order: add() goes by position alone, so a swapped pair would
        // land in the wrong fields.
        return add(file("ORDER.MDB"),
                   {customer, part, customerPart, quantity, description1, description2, unitPrice, totalPrice});
    }

    // What one printing left behind. documents[i][j] is page j of receipt i, and error is set when
    // a PDF could not be read back.
    struct Run
    {
        PrintOutcome outcome;
        QList<QList<PdfPage>> documents;
        QStringList boxes;
        QString error;
    };
    Run print(bool printerAvailable = true, QPageSize paper = QPageSize(QPageSize::A4))
    {
        // Holds the QPrinter objects that the code under test gets as plain pointers, so it has to
        // outlive the PrintOrder2() call.
        PdfDocuments printer(env.file(QStringLiteral("printed")), paper);
        // The folder must exist before the first document is written into it.
        QDir().mkpath(env.file(QStringLiteral("printed")));
        printer.available = printerAvailable;
        ScriptedMessageBoxes boxes;
        // A fixed day makes the printed dates predictable: 7 March 2005 comes out as "03 - 07 -
        // 05".
        const FixedClock clock(QDateTime(QDate(2005, 3, 7), QTime(16, 45)));
        Run run;
        // The C locale is passed in so that the money texts, such as "1,234.50", do not depend on
        // the machine that runs the tests.
        run.outcome = AcknowledgmentPrinter(work, printer, boxes, clock, QLocale::c()).PrintOrder2();
        run.boxes = boxes.texts();
        // files() counts up from receipt-1.pdf until a name is missing, so when nothing was
        // printed the loop does not run and documents stays empty.
        for (const QString& document : printer.files()) {
            run.documents.append(PdfText::read(document, &run.error));
            if (!run.error.isEmpty())
                break;
        }
        return run;
    }
};

} // namespace

// The tests share no tables: each builds its own folder, so they can run alone or in any order. A
// slot whose name ends in _data supplies the rows for the slot of the same name.
class TestAcknowledgment : public QObject
{
    Q_OBJECT

private slots:
    void printerLayerKeepsTheCursorRules()
    {
        TestEnvironment env;
        PdfDocuments destination(env.path());
        TwipsPrinter printer(destination);
        QVERIFY(printer.selectPrinter());
        printer.setFontName(QStringLiteral("Arial"));
        printer.setFontSize(12);
        // The line height constants are checked first, since the positions expected in the other
        // tests are built from them.
        QVERIFY(std::abs(printer.textHeight(QStringLiteral("0")) - kLine12) < 0.1);
        printer.setFontSize(10);
        QVERIFY(std::abs(printer.textHeight(QStringLiteral("0")) - kLine10) < 0.1);
        // 595 by 842 points, times 20.
        const QSizeF a4(11900, 16840); // in whole points, as PDF pages go
        QVERIFY(std::abs(printer.printableSize().height() - a4.height()) < 1);

        printer.setCurrentX(720);
        printer.setCurrentY(1440);
        QVERIFY(printer.print(QStringLiteral("First")));
        // After a line the cursor returns to the left edge and goes down by one line height, here
        // from 1440 to 1663.89. "Second" is printed without setting the cursor, to show that it
        // really starts there.
        QCOMPARE(printer.currentX(), 0.0);
        QVERIFY(std::abs(printer.currentY() - (1440 + kLine10)) < 0.01);
        QVERIFY(printer.print(QStringLiteral("Second")));
        // Too low for a line: the text goes to the top of a new page.
        printer.setCurrentX(2000);
        // At 16728.1 only half of a 223.89 line is left above the page's end at 16840. The new
        // page changes y to 0, but x stays at 2000.
        printer.setCurrentY(a4.height() - kLine10 / 2);
        QVERIFY(printer.print(QStringLiteral("Bottom")));
        QCOMPARE(printer.pageCount(), 2);
        // Moved above the top of the page: drawn at the top rather than lost.
        printer.setCurrentX(5000);
        printer.setCurrentY(-300);
        QVERIFY(printer.print(QStringLiteral("Above")));
        // The PDF has to be finished before it can be read back below.
        QVERIFY(printer.endDoc());

        QString error;
        const QList<PdfPage> pages = PdfText::read(destination.file(1), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(pages.size(), 2);
        QCOMPARE(placedAt(pages[0], QStringLiteral("First"), 720, 1440), QString());
        QCOMPARE(placedAt(pages[0], QStringLiteral("Second"), 0, 1440 + kLine10), QString());
        QCOMPARE(placedAt(pages[1], QStringLiteral("Bottom"), 2000, 0), QString());
        QCOMPARE(placedAt(pages[1], QStringLiteral("Above"), 5000, 0), QString());

        QProcess fonts;
        fonts.start(QStringLiteral("pdffonts"), {destination.file(1)});
        // pdffonts is a separate program and has to be installed; when it cannot be started this
        // line fails. With another font in Arial's place the line heights, and so the expected
        // positions, would no longer hold.
        QVERIFY(fonts.waitForFinished());
        QVERIFY2(fonts.readAllStandardOutput().contains("LiberationSans"), "Arial did not resolve to Liberation Sans");
    }

    void headerAndCustomerBlock()
    {
        Tables t;
        QVERIFY(t.user());
        QVERIFY(t.customer(QStringLiteral("ACME01"), QStringLiteral("Acme Supply"), QStringLiteral("PO-1001")));
        QVERIFY(t.line(QStringLiteral("ACME01"), "P-100", "A-77", 3, 12.5, 37.5));
        const Tables::Run run = t.print();
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        QCOMPARE(run.boxes, QStringList());
        QVERIFY(run.outcome.ok);
        QCOMPARE(run.documents.size(), 1);
        QCOMPARE(run.documents[0].size(), 1);
        const PdfPage& page = run.documents[0][0];

        const QList<std::pair<QString, double>> header{{"Ann Seller", 360},        {"12 Depot Rd", 675},
                                                       {"Decatur, IL 62521", 990}, {"Tel 555-0100", 1305},
                                                       {"Fax 555-0199", 1620},     {kAcknowledgment, 2295}};
        for (const auto& [text, y] : header)
            QCOMPARE(centredAt(page, text, y), QString());

        // The town line is joined from three fields, town, state and postal code. The rule stands
        // one 10 point line below the headings, at 5255.5 + 223.9 = 5479.4.
        const QList<Placement> block{
            {"DATE: 03 - 07 - 05", 1080, 2790},    {"Acme Supply", 1080, 3150},  {"1 Main St", 1080, 3410},
            {"Springfield, IL 62701", 1080, 3670}, {"CUSTOMER PO #", 0, 4260},   {"PO-1001", 0, 4490},
            {"CUSTOMER CODE", 2520, 4260},         {"ACME01", 2520, 4490},       {"REQUESTED DATE", 5040, 4260},
            {"03 - 07 - 05", 5040, 4490},          {kRule, 0, 14 * L + kLine10},
        };
        for (const Placement& expected : block)
            QCOMPARE(placedAt(page, expected.text, expected.x, expected.y), QString());
    }

    // The first order line's part numbers choose the columns, for every line of the customer.
    void orderLineColumns_data()
    {
        QTest::addColumn<QVariant>("part");
        QTest::addColumn<QVariant>("customerPart");
        QTest::addColumn<QList<Placement>>("placed");
        QTest::addColumn<double>("lineAdvance"); // from one line's cursor to the next, less 3 L
        QTest::addColumn<QStringList>("absent");

        const double h = kLine10;
        // Each value moves the cursor down by h, and before some of them it is raised again: by
        // 202 before the quantity and each part number, by 606 before the unit price and by 202
        // before the total, 1414 in all. The descriptions simply follow. Seven values thus take 7
        // * 223.89 - 1414 = 153.2 twips, and the next line starts 3 * L below that.
        QTest::newRow("both part numbers") << QVariant("P-100") << QVariant("A-77")
                                           << QList<Placement>{{"ORDER QTY.", 0, 14 * L},
                                                               {"CUSTOMER PART # / DESC.", 1500, 14 * L},
                                                               {"PART #", 5040, 14 * L},
                                                               {"UNIT PRICE", 8580, 14 * L},
                                                               {"TOTAL PRICE", 10080, 14 * L},
                                                               {"3", 0, Y0 - 202},
                                                               {"P-100", 5040, Y0 + h - 404},
                                                               {"A-77", 1500, Y0 + 2 * h - 606},
                                                               {"Widget", 1500, Y0 + 3 * h - 606},
                                                               {"Blue", 1500, Y0 + 4 * h - 606},
                                                               {"12.50", 8580, Y0 + 5 * h - 1212},
                                                               {"37.50", 10080, Y0 + 6 * h - 1414},
                                                               {"P-200", 5040, Y0 + 7 * h - 1414 + 3 * L + h - 404},
                                                               {"A-88", 1500, Y0 + 7 * h - 1414 + 3 * L + 2 * h - 606}}
                                           << 7 * h - 1414 << QStringList{"PART # / DESC."};
        // With one part number there is one column less, so the prices move left to 5040 and 6540.
        // Six values and one rise of 202 less give 6 * h - 1212 = 131.3 twips for the line.
        QTest::newRow("own part number only")
            << QVariant("P-100") << QVariant()
            << QList<Placement>{{"ORDER QTY.", 0, 14 * L},
                                {"PART # / DESC.", 1500, 14 * L},
                                {"UNIT PRICE", 5040, 14 * L},
                                {"TOTAL PRICE", 6540, 14 * L},
                                {"3", 0, Y0 - 202},
                                {"P-100", 1500, Y0 + h - 404},
                                {"Widget", 1500, Y0 + 2 * h - 404},
                                {"Blue", 1500, Y0 + 3 * h - 404},
                                {"12.50", 5040, Y0 + 4 * h - 1010},
                                {"37.50", 6540, Y0 + 5 * h - 1212},
                                {"P-200", 1500, Y0 + 6 * h - 1212 + 3 * L + h - 404}}
            << 6 * h - 1212 << QStringList{"CUSTOMER PART # / DESC.", "PART #", "A-88"};
        // The same places as with the own part number only; the heading and the number printed are
        // the customer's.
        QTest::newRow("customer part number only")
            << QVariant() << QVariant("A-77")
            << QList<Placement>{{"ORDER QTY.", 0, 14 * L},
                                {"CUSTOMER PART # / DESC.", 1500, 14 * L},
                                {"UNIT PRICE", 5040, 14 * L},
                                {"TOTAL PRICE", 6540, 14 * L},
                                {"3", 0, Y0 - 202},
                                {"A-77", 1500, Y0 + h - 404},
                                {"Widget", 1500, Y0 + 2 * h - 404},
                                {"Blue", 1500, Y0 + 3 * h - 404},
                                {"12.50", 5040, Y0 + 4 * h - 1010},
                                {"37.50", 6540, Y0 + 5 * h - 1212},
                                {"A-88", 1500, Y0 + 6 * h - 1212 + 3 * L + h - 404}}
            << 6 * h - 1212 << QStringList{"PART # / DESC.", "PART #", "P-200"};
        // Without part numbers the descriptions are dropped too, as their column is missing. Three
        // values remain, each raised by 202: 3 * h - 606 = 65.7 twips.
        QTest::newRow("neither part number")
            << QVariant() << QVariant()
            << QList<Placement>{{"ORDER QTY.", 0, 14 * L},     {"UNIT PRICE", 5040, 14 * L},
                                {"TOTAL PRICE", 6540, 14 * L}, {"3", 0, Y0 - 202},
                                {"12.50", 5040, Y0 + h - 404}, {"37.50", 6540, Y0 + 2 * h - 606}}
            << 3 * h - 606
            << QStringList{"PART # / DESC.", "PART #", "CUSTOMER PART # / DESC.", "P-200", "A-88", "Widget",
                           "Blue",           "Gadget"};
    }
    void orderLineColumns()
    {
        QFETCH(QVariant, part);
        QFETCH(QVariant, customerPart);
        QFETCH(QList<Placement>, placed);
        QFETCH(double, lineAdvance);
        QFETCH(QStringList, absent);

        Tables t;
        QVERIFY(t.user());
        QVERIFY(t.customer(QStringLiteral("C1"), QStringLiteral("Acme Supply"), QStringLiteral("PO-1001")));
        QVERIFY(t.line(QStringLiteral("C1"), part, customerPart, 3, 12.5, 37.5));
        // This line has both part numbers in each case, so it shows that the first line alone
        // decides: "P-200" is expected to be absent where the first line has no part number of its
        // own.
        QVERIFY(t.line(QStringLiteral("C1"), "P-200", "A-88", 5, 1234.5, 0, "Gadget", QVariant()));
        const Tables::Run run = t.print();
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        QCOMPARE(run.boxes, QStringList());
        QCOMPARE(run.documents.size(), 1);
        const PdfPage& page = run.documents[0][0];
        for (const Placement& expected : placed)
            QCOMPARE(placedAt(page, expected.text, expected.x, expected.y), QString());
        // The second line starts 3 line steps below where the first left the cursor; its money
        // has two decimals and thousands separators, a total of 0 is 0.00.
        const double second = Y0 + lineAdvance + 3 * L;
        // Checks the advance by itself, as the quantity is the first value of a line and is
        // printed in all four layouts.
        QCOMPARE(placedAt(page, QStringLiteral("5"), 0, second - 202), QString());
        QCOMPARE(page.find(QStringLiteral("1,234.50")).size(), 1);
        QCOMPARE(page.find(QStringLiteral("0.00")).size(), 1);
        // find() has to match a whole text here, not a part of one: "PART #" must count as absent
        // on a page that shows "PART # / DESC.".
        for (const QString& text : absent)
            QVERIFY2(page.find(text).isEmpty(), qPrintable(text + " printed"));
    }

    void textsOfTheValues()
    {
        using namespace AcknowledgmentText;
        const QLocale c = QLocale::c();
        // The odd cases: -0.001 rounds to zero and must lose its minus sign. 1.005 is stored as
        // slightly less than that, so rounding the binary value would give 1.00, while 1.01 is
        // wanted. A number held as text is formatted too, other text passes unchanged, and null
        // gives nothing.
        const QList<std::pair<QVariant, QString>> money{
            {1234.5, "1,234.50"}, {0.5, "0.50"},   {12, "12.00"},          {0.0, "0.00"},
            {-0.001, "0.00"},     {1.005, "1.01"}, {-1234.5, "-1,234.50"}, {1234567.891, "1,234,567.89"},
            {QVariant(), ""},     {"7.5", "7.50"}, {"n/a", "n/a"}};
        for (const auto& [value, text] : money)
            QCOMPARE(AcknowledgmentText::money(value, c), text);
        // The user's locale decides the separators; C and POSIX group as the examples show.
        QCOMPARE(AcknowledgmentText::money(1234.5, QLocale(QLocale::German, QLocale::Germany)),
                 QStringLiteral("1.234,50"));
        // French groups thousands with a narrow no-break space, U+202F, and not with an ordinary
        // blank.
        QCOMPARE(AcknowledgmentText::money(1234.5, QLocale(QLocale::French, QLocale::France)),
                 QStringLiteral("1\u202f234,50"));
        QCOMPARE(AcknowledgmentText::money(1234.5, QLocale(QStringLiteral("POSIX"))), QStringLiteral("1,234.50"));
        QCOMPARE(AcknowledgmentText::money(1234.5, QLocale::system()), QStringLiteral("1,234.50")); // LC_ALL=C.UTF-8

        // Month, day and a two-digit year, each padded with a zero.
        QCOMPARE(date(QDate(2005, 3, 7)), QStringLiteral("03 - 07 - 05"));
        QCOMPARE(date(QDate(2026, 12, 31)), QStringLiteral("12 - 31 - 26"));
        // A code that is null or zero, as a number or as text with blanks around it, gives way to
        // the second argument. Anything else is kept as it stands, so "c7" does not become "C7".
        const QList<std::tuple<QVariant, QString>> codes{
            {QVariant(), "C7"},   {"0", "C7"},  {qlonglong(0), "C7"}, {" 0.0 ", "C7"},
            {"ACME01", "ACME01"}, {"c7", "c7"}, {qlonglong(42), "42"}};
        for (const auto& [firstLine, code] : codes)
            QCOMPARE(customerCode(firstLine, QStringLiteral("C7")), code);
        QCOMPARE(asStored(QVariant()), QString());
        QCOMPARE(asStored(qlonglong(12)), QStringLiteral("12"));
    }

    // A saved receipt is the user's document: made as the umask says, like the user's other files.
    void savedPdfFollowsTheUmask_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("mode");
        // The modes are octal and follow from 0666 without the bits of the mask: 0666 with 022
        // taken away is 0644, with 027 it is 0640 and with 077 it is 0600.
        QTest::newRow("022") << 022 << 0644;
        QTest::newRow("027") << 027 << 0640;
        QTest::newRow("077") << 077 << 0600;
    }
    void savedPdfFollowsTheUmask()
    {
        QFETCH(int, mask);
        QFETCH(int, mode);
        Tables t;
        QVERIFY(t.user());
        QVERIFY(t.customer(QStringLiteral("C1"), QStringLiteral("Acme Supply"), QStringLiteral("PO-1")));
        QVERIFY(t.line(QStringLiteral("C1"), "P-1", "A-1", 1, 1, 1));
        ScriptedMessageBoxes boxes;
        const FixedClock clock(QDateTime(QDate(2005, 3, 7), QTime(16, 45)));
        const QString pdf = t.env.file(QStringLiteral("receipt.pdf"));
        // The umask belongs to the whole process. It is put back directly after the call, before
        // the first check, because a failing QVERIFY leaves the function at once and would pass
        // the changed mask on to later tests.
        const mode_t oldMask = ::umask(mode_t(mask));
        const PrintOutcome outcome = AcknowledgmentPrinter::saveAsPdf(t.work, pdf, boxes, clock);
        ::umask(oldMask);
        QVERIFY2(outcome.ok, qPrintable(boxes.texts().join('\n')));
        QCOMPARE(outcome.documents, 1);
        struct stat status = {};
        QCOMPARE(::stat(QFile::encodeName(pdf).constData(), &status), 0);
        // 07777 keeps the permission bits together with the set-id and sticky bits, so an extra
        // one of those would fail too; the file type is cut off.
        QCOMPARE(int(status.st_mode & 07777), mode);
        // Hidden files are listed as well, so a temporary file left beside the receipt would be
        // noticed. The table folder is a directory and does not show up.
        QCOMPARE(QDir(t.env.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("receipt.pdf")});
        QString error;
        QCOMPARE(PdfText::read(pdf, &error).size(), 1);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void twoCustomersTwoDocuments()
    {
        // Of four customers two get a receipt: it takes both a purchase order number and at least
        // one order line. C2 lacks the first and C4 the second.
        Tables t;
        QVERIFY(t.user());
        QVERIFY(t.customer(QStringLiteral("C1"), QStringLiteral("Acme Supply"), QStringLiteral("PO-1")));
        QVERIFY(t.customer(QStringLiteral("C2"), QStringLiteral("Bolt Co"), QVariant())); // no purchase order
        QVERIFY(t.customer(QStringLiteral("C3"), QStringLiteral("Cog Works"), QStringLiteral("PO-3"), QVariant()));
        QVERIFY(t.customer(QStringLiteral("C4"), QStringLiteral("Dial Inc"), QStringLiteral("PO-4"))); // no lines
        QVERIFY(t.line(QStringLiteral("C1"), "P-1", "A-1", 1, 1, 1));
        QVERIFY(t.line(QStringLiteral("C2"), "P-2", "A-2", 2, 2, 4));
        QVERIFY(t.line(QStringLiteral("c3"), "P-3", "A-3", 3, 3, 9)); // codes match without regard to case
        const Tables::Run run = t.print();
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        QCOMPARE(run.boxes, QStringList());
        QVERIFY(run.outcome.ok);
        QCOMPARE(run.outcome.documents, 2);
        QCOMPARE(run.documents.size(), 2);
        // In the order of the customer table, which is also the order of the receipt numbers.
        const QStringList names{"Acme Supply", "Cog Works"};
        for (int i = 0; i < 2; ++i) {
            const PdfPage& page = run.documents[i][0];
            QCOMPARE(run.documents[i].size(), 1);
            QCOMPARE(centredAt(page, QStringLiteral("Tel 555-0100"), 1305), QString());
            QCOMPARE(centredAt(page, QStringLiteral("Fax 555-0199"), 1620), QString());
            // Exactly one telephone and one fax line per receipt: the second document must not
            // repeat or add to the header of the first.
            QCOMPARE(page.allTexts().filter(QStringLiteral("Tel")).size(), 1);
            QCOMPARE(page.allTexts().filter(QStringLiteral("Fax")).size(), 1);
            QCOMPARE(placedAt(page, kRule, 0, 14 * L + kLine10), QString());
            QCOMPARE(placedAt(page, names[i], 1080, 3150), QString());
        }
        // An empty state leaves the comma before two blanks.
        QCOMPARE(placedAt(run.documents[1][0], QStringLiteral("Springfield,  62701"), 1080, 3670), QString());
        // The code is printed as the order line has it, "c3", and not as the customer table spells
        // it.
        QCOMPARE(placedAt(run.documents[1][0], QStringLiteral("c3"), 2520, 4490), QString());
    }

    void emptyUserTablePrintsBarePrefixes()
    {
        Tables t;
        QVERIFY(t.customer(QStringLiteral("C1"), QStringLiteral("Acme Supply"), QStringLiteral("PO-1")));
        QVERIFY(t.line(QStringLiteral("C1"), "P-1", "A-1", 1, 1, 1));
        const Tables::Run run = t.print();
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        QCOMPARE(run.boxes, QStringList());
        QCOMPARE(run.documents.size(), 1);
        const PdfPage& page = run.documents[0][0];
        // The prefix is followed by a blank even when there is no number, and that blank takes
        // part in the centring, hence the 1.
        QCOMPARE(centredAt(page, QStringLiteral("Tel"), 1305, 1), QString());
        QCOMPARE(centredAt(page, QStringLiteral("Fax"), 1620, 1), QString());
        QCOMPARE(centredAt(page, kAcknowledgment, 2295), QString());
        QCOMPARE(placedAt(page, QStringLiteral("Acme Supply"), 1080, 3150), QString());
    }

    // Missing values: nothing where they stand, and the cursor moves on as if they were there.
    void nullValuesPrintNothing()
    {
        Tables t;
        QVERIFY(t.user());
        QVERIFY(t.customer(QStringLiteral("C1"), QStringLiteral("Acme Supply"), QStringLiteral("PO-1")));
        QVERIFY(t.line(QStringLiteral("C1"), "P-1", "A-1", 1, 2, 2));
        // Only the description is set. The first line had both part numbers, so this one still
        // uses the layout with seven values.
        QVERIFY(t.line(QStringLiteral("C1"), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), "Loose",
                       QVariant()));
        QVERIFY(t.line(QStringLiteral("C1"), "P-3", "A-3", 3, 4, 12));
        const Tables::Run run = t.print();
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        const PdfPage& page = run.documents[0][0];
        const double h = kLine10;
        // From one order line to the next: 1567.2 - 1414 + 1126.2 = 1279.4 twips.
        const double step = 7 * h - 1414 + 3 * L;
        // "Loose" stands where the first description of a complete line would, below three missing
        // values that still moved the cursor.
        QCOMPARE(placedAt(page, QStringLiteral("Loose"), 1500, Y0 + step + 3 * h - 606), QString());
        QCOMPARE(placedAt(page, QStringLiteral("3"), 0, Y0 + 2 * step - 202), QString());
        // 37 texts in all. The total proves that a missing value does not leave an empty money
        // text such as "0.00" or a stray word behind.
        QCOMPARE(page.texts().size(), 6 + 10 + 5 + 1 + 7 + 1 + 7); // header, block, headings, rule, lines
    }

    void failures_data()
    {
        QTest::addColumn<QString>("missing"); // a table file taken away
        QTest::addColumn<bool>("printer");
        QTest::addColumn<bool>("withPurchaseOrder");
        QTest::addColumn<QString>("message");

        QTest::newRow("no printer") << "" << false << true << "No printer is set up.";
        // With both missing the printer's message wins, so the printer has to be asked for before
        // the tables are opened.
        QTest::newRow("no printer and no tables") << "*" << false << true << "No printer is set up.";
        // The %1 is filled in by failures(), since the folder is known only when the test runs.
        QTest::newRow("order table missing")
            << "ORDER.MDB" << true << true << "Error: Unknown error has occured!Cannot open the table file %1";
        QTest::newRow("user table missing")
            << "USERINFO.MDB" << true << true << "Error: Unknown error has occured!Cannot open the table file %1";
        QTest::newRow("no purchase order number")
            << "" << true << false
            << "Error: Unknown error has occured!No customer has a purchase order number, so there is no receipt to "
               "print.";
    }
    void failures()
    {
        QFETCH(QString, missing);
        QFETCH(bool, printer);
        QFETCH(bool, withPurchaseOrder);
        QFETCH(QString, message);

        Tables t;
        QVERIFY(t.user());
        QVERIFY(t.customer(QStringLiteral("C1"), QStringLiteral("Acme Supply"),
                           withPurchaseOrder ? QVariant("PO-1") : QVariant()));
        QVERIFY(t.line(QStringLiteral("C1"), "P-1", "A-1", 1, 1, 1));
        // "*" takes away the whole folder and a name takes away one file; an empty string leaves
        // the tables as they are.
        if (missing == QLatin1String("*"))
            QVERIFY(QDir(t.work).removeRecursively());
        else if (!missing.isEmpty())
            QVERIFY(QFile::remove(t.file(missing.toLatin1().constData())));
        const Tables::Run run = t.print(printer);
        // Each failure has to give exactly one message box and leave no PDF behind, not even an
        // empty one.
        QVERIFY(!run.outcome.ok);
        QCOMPARE(run.documents.size(), 0);
        QCOMPARE(run.boxes.size(), 1);
        // The message names the file in lower case, although the file was made in upper case.
        if (message.contains(QLatin1String("%1")))
            message = message.arg(QDir(t.work).filePath(missing.toLower()));
        // Only the start is compared, because details may follow the text; without a printer the
        // whole box must match.
        QVERIFY2(run.boxes.first().startsWith(message), qPrintable(run.boxes.first()));
        if (!printer)
            QCOMPARE(run.boxes.first(), message);
    }

    void manyOrderLinesBreakOntoFurtherPages()
    {
        Tables t;
        QVERIFY(t.user());
        QVERIFY(t.customer(QStringLiteral("C1"), QStringLiteral("Acme Supply"), QStringLiteral("PO-1")));
        {
            // One transaction for the 200 rows instead of opening the table for each. The braces
            // end this TableFile's life before print() has the same file read.
            TableFile orders;
            QVERIFY(orders.open(t.file("ORDER.MDB")) && orders.beginTransaction());
            for (int i = 1; i <= 200; ++i) {
                // The values are chosen to be told apart: part numbers are padded to three digits,
                // and the unit prices run from 1,001.00 to 1,200.00, so none equals a total, which
                // is a multiple of 1,000.
                QVERIFY(
                    orders.execute(QStringLiteral("INSERT INTO SFTable (O_CUSTID, O_PARTNUM, O_APARTNUM, O_ORDERQTY, "
                                                  "O_DESCRIP1, O_DESCRIP2, O_UNTPRICE, O_TOTPRICE) "
                                                  "VALUES ('C1', ?, ?, ?, ?, 'x', ?, ?)"),
                                   {QStringLiteral("P-%1").arg(i, 3, 10, QLatin1Char('0')),
                                    QStringLiteral("A-%1").arg(i, 3, 10, QLatin1Char('0')), i,
                                    QStringLiteral("Item %1").arg(i), 1000 + i, 1000.0 * i}));
            }
            QVERIFY(orders.commit());
        }
        const Tables::Run run = t.print(true, QPageSize(QPageSize::Letter));
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        QCOMPARE(run.boxes, QStringList());
        QCOMPARE(run.documents.size(), 1);
        const QList<PdfPage>& pages = run.documents[0];
        // At 1279.4 twips a line, 200 lines need roughly 16 pages of 15840 twips. The test asks
        // for 10 only, so that small changes in the breaks do not fail it.
        QVERIFY2(pages.size() >= 10, qPrintable(QString::number(pages.size())));

        QMap<QString, int> seen;
        for (const PdfPage& page : pages) {
            QCOMPARE(page.height, 15840.0); // Letter, 11 inches
            for (const PdfWord& word : page.words) {
                // No word may stick out at the top or bottom of its page, which is how a line that
                // was not moved to the next page would show.
                QVERIFY2(word.y >= -kTolerance && word.bottom <= page.height + kTolerance, qPrintable(word.text));
                seen[word.text] += 1;
            }
            // The header belongs to the first page only.
            QCOMPARE(page.find(kAcknowledgment).size(), &page == &pages.first() ? 1 : 0);
        }
        // Being seen exactly once means that a page break neither lost a value nor printed it
        // twice. The plain number may occur more often, since it is the quantity and also the
        // second word of "Item 1" and so on.
        for (int i = 1; i <= 200; ++i) {
            const QString part = QStringLiteral("P-%1").arg(i, 3, 10, QLatin1Char('0'));
            QVERIFY2(seen.value(part) == 1, qPrintable(part));
            QVERIFY2(seen.value(QStringLiteral("A-%1").arg(i, 3, 10, QLatin1Char('0'))) == 1, qPrintable(part));
            QVERIFY2(seen.value(QStringLiteral("%1,000.00").arg(i)) == 1, qPrintable(part));
            QVERIFY2(seen.value(QString::number(i)) >= 1, qPrintable(QString::number(i)));
        }
        QCOMPARE(seen.value(QStringLiteral("x")), 200);
        QCOMPARE(seen.value(QStringLiteral("Item")), 200);
    }
};

// Sets up the application object that fonts and QPrinter depend on, then runs the slots. The moc
// file is included after it because the Q_OBJECT class is defined in this source and not in a
// header.
QTEST_MAIN(TestAcknowledgment)
#include "test_acknowledgment.moc"
