/*
 * Reads the salesperson, the customers and their order lines from three table files and has one
 * document drawn for each customer that has lines. The printer is chosen before a table is opened,
 * and the salesperson and customers are held in memory while the order table is queried customer
 * by customer. Printing and saving as PDF share this one run and differ only in the destination
 * given to it. For a PDF the run draws into a temporary file, which is committed only after it
 * succeeds.
 */
#include "AcknowledgmentPrinter.h"

#include "AcknowledgmentLayout.h"
#include "Clock.h"
#include "DefaultPrinter.h"
#include "DurableFile.h"
#include "FolderPaths.h"
#include "MessageBoxes.h"
#include "TableFile.h"
#include "TableFiles.h"
#include "TwipsPrinter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// These columns are fetched by name, since Select * fixes no order. The two queries below are read
// by position, so their column lists must keep the field order of AcknowledgedCustomer and
// AcknowledgedLine.
const QString kUserQuery = QStringLiteral("Select * From SFTable;");
const QString kCustomerQuery = QStringLiteral("Select C_CUSTPO, C_CUSTID, C_CUSTNAME, C_ADDRESS, C_CITY, C_STATE, "
                                              "C_ZIP From SFTable Where C_CUSTPO is not null;");
// The customer's ID is bound, never spliced in; NOCASE matches it as the order file builder does.
const QString kOrderQuery = QStringLiteral("Select O_CUSTID, O_ORDERQTY, O_PARTNUM, O_APARTNUM, O_DESCRIP1, "
                                           "O_DESCRIP2, O_UNTPRICE, O_TOTPRICE From SFTable "
                                           "Where O_CUSTID = ? COLLATE NOCASE;");

// Looks the column up by name; the overload below counts columns from 0.
QString textOf(const TableQuery& row, const QString& column)
{
    const QVariant value = row.value(column);
    return value.isNull() ? QString() : value.toString();
}

QString textOf(const TableQuery& row, int column)
{
    const QVariant value = row.value(column);
    return value.isNull() ? QString() : value.toString();
}

} // namespace

// Destination, boxes and clock are kept as references and must outlive this object.
AcknowledgmentPrinter::AcknowledgmentPrinter(QString workPath, PrintDestination& destination, MessageBoxes& boxes,
                                             const Clock& clock, QLocale moneyLocale)
    : m_workPath(std::move(workPath)), m_destination(destination), m_boxes(boxes), m_clock(clock),
      m_money(std::move(moneyLocale))
{
}

// Shows the one box of a failed run. The count passed in is what was already ended: a failure on
// the third receipt returns {false, 2}.
PrintOutcome AcknowledgmentPrinter::fail(const QString& description, int documents)
{
    // Spelt as the users have always seen it.
    m_boxes.tell(QStringLiteral("Error: Unknown error has occured!") + description);
    return {false, documents};
}

PrintOutcome AcknowledgmentPrinter::PrintOrder2()
{
    // On an early return its destructor ends a document still open.
    TwipsPrinter printer(m_destination);
    if (!printer.selectPrinter()) {
        // No printer set up: the printing layer's own words, alone.
        m_boxes.tell(printer.errorString());
        return {false, 0};
    }

    // An empty user table is no failure: the sender's fields stay empty and the receipts are still
    // made.
    Sender sender;
    {
        TableFile users;
        if (!users.open(FolderPaths::join(m_workPath, TableFiles::forReading(TableFiles::userInfo()))))
            return fail(users.errorString(), 0);
        const auto row = users.query(kUserQuery);
        if (row->next()) {
            sender = {textOf(*row, QStringLiteral("U_USERNAME")), textOf(*row, QStringLiteral("U_ADDRESS")),
                      textOf(*row, QStringLiteral("U_CSZ")), textOf(*row, QStringLiteral("U_PHONE")),
                      textOf(*row, QStringLiteral("U_FAX"))};
        }
        // next() also stops on an error, so this check tells a failed read from the end of the
        // rows.
        if (row->hasError())
            return fail(row->errorString(), 0);
    }

    QList<AcknowledgedCustomer> customers;
    {
        TableFile customerTable;
        if (!customerTable.open(FolderPaths::join(m_workPath, TableFiles::forReading(TableFiles::customers()))))
            return fail(customerTable.errorString(), 0);
        const auto rows = customerTable.query(kCustomerQuery);
        while (rows->next()) {
            // Positions 0 to 6 fill purchaseOrder to zip in declaration order. Each row becomes an
            // entry of its own, so a customer listed twice gets two receipts.
            customers.append({textOf(*rows, 0), textOf(*rows, 1), textOf(*rows, 2), textOf(*rows, 3), textOf(*rows, 4),
                              textOf(*rows, 5), textOf(*rows, 6)});
        }
        if (rows->hasError())
            return fail(rows->errorString(), 0);
    }
    if (customers.isEmpty())
        return fail(QStringLiteral("No customer has a purchase order number, so there is no receipt to print."), 0);

    // Stays open through the loop, which queries it once per customer.
    TableFile orders;
    if (!orders.open(FolderPaths::join(m_workPath, TableFiles::forReading(TableFiles::orders()))))
        return fail(orders.errorString(), 0);
    AcknowledgmentLayout layout(printer, m_money);
    // Taken once, so a run that passes midnight carries one date on all its receipts.
    const QDate today = m_clock.now().date();
    int documents = 0;
    for (const AcknowledgedCustomer& customer : std::as_const(customers)) {
        // All of a customer's lines are read before the first is drawn, so that a failed read
        // never leaves half a receipt in the printer.
        QList<AcknowledgedLine> lines;
        const auto rows = orders.query(kOrderQuery, {customer.id});
        while (rows->next()) {
            lines.append({rows->value(0), rows->value(1), rows->value(2), rows->value(3), rows->value(4),
                          rows->value(5), rows->value(6), rows->value(7)});
        }
        if (rows->hasError())
            return fail(rows->errorString(), documents);
        // Skipped without being counted: three customers, one of them without lines, give two
        // documents.
        if (lines.isEmpty())
            continue;
        if (!layout.print(sender, customer, lines, today))
            return fail(printer.errorString(), documents);
        ++documents;
    }
    orders.close();
    // Closes the file of a collecting destination. With one job per document, endDoc() has already
    // finished each, and this finds nothing open.
    if (!printer.finish())
        return fail(printer.errorString(), documents);
    // The window catches up with what waited while the receipts were made.
    QCoreApplication::processEvents();
    return {true, documents};
}

PrintOutcome AcknowledgmentPrinter::printOnDefaultPrinter(const QString& workPath, MessageBoxes& boxes,
                                                          const Clock& clock)
{
    DefaultPrinter printer;
    return AcknowledgmentPrinter(workPath, printer, boxes, clock).PrintOrder2();
}

PrintOutcome AcknowledgmentPrinter::saveAsPdf(const QString& workPath, const QString& path, MessageBoxes& boxes,
                                              const Clock& clock)
{
    // Drawn beside the chosen file and put in its place only when complete and on disk: a failure
    // never leaves a broken PDF, nor spoils one that was there. A saved file is the user's
    // document, made as the user's other files are (the umask).
    DurableFileWriter part(path, DurableFile::Existing::Replace, DurableFile::Access::FollowUmask);
    // Opened before anything is drawn, so a file that cannot be made is reported without a run.
    if (!part.open()) {
        boxes.tell(QStringLiteral("Cannot save the receipt as %1: %2")
                       .arg(QDir::toNativeSeparators(path), part.errorString()));
        return {false, 0};
    }
    PrintOutcome outcome;
    {
        // The inner block destroys the PDF printer before the file is committed.
        PdfFile file(part.temporaryPath());
        outcome = AcknowledgmentPrinter(workPath, file, boxes, clock).PrintOrder2();
    }
    // PrintOrder2 has already shown its box; returning without commit() leaves the file at path as
    // it was.
    if (!outcome.ok)
        return outcome;
    // Reached when customers have purchase order numbers but none has order lines; having no such
    // customer at all already failed above.
    if (outcome.documents == 0) {
        boxes.tell(QStringLiteral("There is no receipt to save: no customer with a purchase order number has order "
                                  "lines."));
        return {false, 0};
    }
    if (!part.commit()) {
        boxes.tell(QStringLiteral("Cannot save the receipt as %1: %2")
                       .arg(QDir::toNativeSeparators(path), part.errorString()));
        return {false, outcome.documents};
    }
    return outcome;
}
