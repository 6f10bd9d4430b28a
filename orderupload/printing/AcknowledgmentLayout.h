#pragma once

#include <QDate>
#include <QList>
#include <QLocale>
#include <QString>
#include <QVariant>

class TwipsPrinter;

// The salesperson, from the first row of the user table; a null field stays empty.
struct Sender
{
    QString userName;
    QString address;
    QString cityStateZip;
    QString phone;
    QString fax;
};

// A customer with a purchase order number; a null field stays empty.
struct AcknowledgedCustomer
{
    QString purchaseOrder;
    QString id;
    QString name;
    QString address;
    QString city;
    QString state;
    QString zip;
};

// One order line as the order table holds it; null values stay null.
struct AcknowledgedLine
{
    QVariant customerId;
    QVariant quantity;
    QVariant partNumber;         // our own part number
    QVariant customerPartNumber; // the customer's (alternate) part number
    QVariant description1;
    QVariant description2;
    QVariant unitPrice;
    QVariant totalPrice;
};

// The texts of the acknowledgment made from the table values.
namespace AcknowledgmentText {
// Two decimals and the locale's thousands separators. The C and POSIX locales know no grouping;
// they print the business's own format, 1,234.50. Null prints nothing: a missing price is not a
// price of zero. A text that is not a number prints as stored.
QString money(const QVariant& value, const QLocale& locale);
// Quantities, part numbers and descriptions print as stored; null prints nothing.
QString asStored(const QVariant& value);
// "mm - dd - yy".
QString date(const QDate& date);
// City, ", ", state, " ", zip: with an empty state the comma stands before two blanks.
QString cityLine(const AcknowledgedCustomer& customer);
// The first order line's customer ID, unless it is null or a number equal to zero: then the
// customer's own ID. A code that is not a number is taken as it is.
QString customerCode(const QVariant& firstLineCustomerId, const QString& customerId);
} // namespace AcknowledgmentText

// Draws one acknowledgment, positions in twips: the salesperson's header centred on 5760, the
// customer block, the column headings on 14 line steps, the rule, and a block per order line.
// The column set follows the first order line's part numbers. Ends the document, so each
// acknowledgment is a document of its own.
class AcknowledgmentLayout
{
public:
    AcknowledgmentLayout(TwipsPrinter& printer, QLocale moneyLocale);

    // False, with the printer's errorString(), when the printer fails.
    bool print(const Sender& sender, const AcknowledgedCustomer& customer, const QList<AcknowledgedLine>& lines,
               const QDate& today);

private:
    bool printAt(double x, double y, const QString& text);
    bool printCentred(double y, const QString& text);

    TwipsPrinter& m_printer;
    QLocale m_money;
    double m_lineStep = 0; // 1.4 times the 12-point line height, for the acknowledgment being printed
};
