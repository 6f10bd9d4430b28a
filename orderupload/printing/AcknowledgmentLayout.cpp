/*
 * Prints an order acknowledgment for one customer: a centred sender block, the customer block,
 * column headings, a rule and then one row for each order line. Headings and rows share one list
 * of fields, chosen from the first order line, so they stay aligned. The upper blocks stand at
 * fixed heights, while the rows are placed relative to where the printer's cursor was left, which
 * makes the order of the print calls part of the layout. The first print that fails ends the job
 * with false. The text helpers turn stored values, which may be null, into what is printed.
 */
#include "AcknowledgmentLayout.h"

#include "TwipsPrinter.h"

#include <cmath>

namespace {

// Line steps are multiples of m_lineStep, which is measured at run time. The other positions are
// fixed printer units.
const QString kFont = QStringLiteral("Arial");
constexpr double kHeaderCentre = 5760;
constexpr double kLineStepFactor = 1.4;
constexpr double kHeadingLineSteps = 14;
constexpr double kOrderLineSteps = 3;
// One and two 10-point lines, as the layout was drawn up: each value goes up one line before it
// is printed, and a part number's two description lines are taken back after them.
constexpr double kValueRise = 202;
constexpr double kDescriptionsRise = 404;
constexpr int kRulePairs = 94;

// Left edges of the columns: five when a line shows both part numbers, otherwise four.
const double kFiveColumns[] = {0, 1500, 5040, 8580, 10080};
const double kFourColumns[] = {0, 1500, 5040, 6540};

enum class FieldKind
{
    // The value's text as stored, on one line.
    Plain,
    // The value with the line's two descriptions beneath it in the same column.
    WithDescriptions,
    Money
};

// A column of the order query that the acknowledgment prints, in query order.
struct Field
{
    double x;
    QString heading;
    FieldKind kind;
    // Says which member of a line to print, so one loop can serve every column through
    // line.*field.value.
    QVariant AcknowledgedLine::*value;
};

// The first order line's part numbers decide the columns of every line of the customer.
QList<Field> fieldsFor(const AcknowledgedLine& first)
{
    // Null alone means absent; an empty text still claims its column. With both numbers, the
    // customer's stands at 1500 with the descriptions and the own one at 5040. With one, it takes
    // 1500 and the descriptions. With neither, that column stays blank and no descriptions are
    // printed.
    const bool own = !first.partNumber.isNull();
    const bool customers = !first.customerPartNumber.isNull();
    const bool both = own && customers;
    const double* column = both ? kFiveColumns : kFourColumns;
    QList<Field> fields{{column[0], QStringLiteral("ORDER QTY."), FieldKind::Plain, &AcknowledgedLine::quantity}};
    if (own) {
        fields.append(both ? Field{column[2], QStringLiteral("PART #"), FieldKind::Plain, &AcknowledgedLine::partNumber}
                           : Field{column[1], QStringLiteral("PART # / DESC."), FieldKind::WithDescriptions,
                                   &AcknowledgedLine::partNumber});
    }
    if (customers) {
        fields.append({column[1], QStringLiteral("CUSTOMER PART # / DESC."), FieldKind::WithDescriptions,
                       &AcknowledgedLine::customerPartNumber});
    }
    // The prices move right when both numbers are shown: 8580 and 10080 instead of 5040 and 6540.
    fields.append({column[both ? 3 : 2], QStringLiteral("UNIT PRICE"), FieldKind::Money, &AcknowledgedLine::unitPrice});
    fields.append(
        {column[both ? 4 : 3], QStringLiteral("TOTAL PRICE"), FieldKind::Money, &AcknowledgedLine::totalPrice});
    return fields;
}

bool isNumberType(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// The value as a number: a number, or a text that reads as one.
bool readNumber(const QVariant& value, double* number)
{
    if (isNumberType(value)) {
        *number = value.toDouble();
        return true;
    }
    bool ok = false;
    *number = value.toString().trimmed().toDouble(&ok);
    return ok;
}

// Cents, with halves rounded away from zero as written: 1.005 is stored a hair below 1.005 and
// still means one cent more.
double roundedToCents(double value)
{
    const double cents = value * 100;
    const double lower = std::floor(cents);
    const double half = lower + 0.5;
    // 1.005 * 100 comes out just under 100.5, near enough to count as a half, so the result is 101
    // / 100 = 1.01. For -1.005 the floor is already -101, the cent further from zero, which gives
    // -1.01. The tolerance grows with the amount, as the error of a double does.
    if (std::abs(cents - half) <= 1e-9 * std::max(1.0, std::abs(cents)))
        return (value < 0 ? lower : lower + 1) / 100;
    return std::round(cents) / 100;
}

} // namespace

namespace AcknowledgmentText {

// Null gives an empty text, and a text that is no number is printed as stored rather than as zero.
QString money(const QVariant& value, const QLocale& locale)
{
    if (value.isNull())
        return {};
    double number = 0;
    if (!readNumber(value, &number))
        return asStored(value);
    QLocale grouping = locale;
    // Grouping is switched on even if the given locale omits it: 1234.5 becomes 1,234.50 in US
    // English.
    grouping.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    const double rounded = roundedToCents(number);
    // A small negative amount such as -0.001 rounds to minus zero, which is replaced so that no
    // "-0.00" is printed.
    return grouping.toString(rounded == 0 ? 0.0 : rounded, 'f', 2);
}

QString asStored(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

QString date(const QDate& date)
{
    return date.toString(QStringLiteral("MM - dd - yy"));
}

QString cityLine(const AcknowledgedCustomer& customer)
{
    return customer.city + QStringLiteral(", ") + customer.state + QLatin1Char(' ') + customer.zip;
}

// The order line's own id wins unless it is null or reads as zero, as 0 and "0" both do; then the
// customer's id is used. A text such as "A17" is no number and is printed as it is.
QString customerCode(const QVariant& firstLineCustomerId, const QString& customerId)
{
    if (firstLineCustomerId.isNull())
        return customerId;
    double number = 0;
    if (readNumber(firstLineCustomerId, &number) && number == 0)
        return customerId;
    return asStored(firstLineCustomerId);
}

} // namespace AcknowledgmentText

AcknowledgmentLayout::AcknowledgmentLayout(TwipsPrinter& printer, QLocale moneyLocale)
    : m_printer(printer), m_money(std::move(moneyLocale))
{
}

bool AcknowledgmentLayout::printAt(double x, double y, const QString& text)
{
    m_printer.setCurrentX(x);
    m_printer.setCurrentY(y);
    return m_printer.print(text);
}

// Needs the final font and size to be set, since the width is measured with them: a text 2000 wide
// starts at 5760 - 1000 = 4760.
bool AcknowledgmentLayout::printCentred(double y, const QString& text)
{
    return printAt(kHeaderCentre - m_printer.textWidth(text) / 2, y, text);
}

bool AcknowledgmentLayout::print(const Sender& sender, const AcknowledgedCustomer& customer,
                                 const QList<AcknowledgedLine>& lines, const QDate& today)
{
    using namespace AcknowledgmentText;
    // No lines counts as success, and the printer is not touched.
    if (lines.isEmpty())
        return true;
    const QString dateText = date(today);
    m_printer.setDocumentName(QStringLiteral("Order acknowledgment ") + customer.purchaseOrder);
    m_printer.setOrientation(TwipsPrinter::Orientation::Portrait);
    m_printer.setFontName(kFont);
    m_printer.setFontSize(12);

    if (!printCentred(360, sender.userName))
        return false;
    // Measured while the size is still 12, so the steps below keep that height although the rows
    // are printed at 10. A height of 270 gives a step of 378 and puts the headings at 14 * 378 =
    // 5292.
    m_lineStep = kLineStepFactor * m_printer.textHeight(QStringLiteral("0"));
    const bool header = printCentred(675, sender.address) && printCentred(990, sender.cityStateZip) &&
                        printCentred(1305, QStringLiteral("Tel ") + sender.phone) &&
                        printCentred(1620, QStringLiteral("Fax ") + sender.fax) &&
                        printCentred(2295, QStringLiteral("* * * A C K N O W L E D G M E N T * * *"));
    if (!header)
        return false;

    m_printer.setFontSize(10);
    const bool customerBlock =
        printAt(1080, 2790, QStringLiteral("DATE: ") + dateText) && printAt(1080, 3150, customer.name) &&
        printAt(1080, 3410, customer.address) && printAt(1080, 3670, cityLine(customer)) &&
        printAt(0, 4260, QStringLiteral("CUSTOMER PO #")) && printAt(0, 4490, customer.purchaseOrder) &&
        printAt(2520, 4260, QStringLiteral("CUSTOMER CODE")) &&
        printAt(2520, 4490, customerCode(lines.first().customerId, customer.id)) &&
        printAt(5040, 4260, QStringLiteral("REQUESTED DATE")) && printAt(5040, 4490, dateText);
    if (!customerBlock)
        return false;

    const QList<Field> fields = fieldsFor(lines.first());
    for (const Field& field : fields) {
        if (!printAt(field.x, kHeadingLineSteps * m_lineStep, field.heading))
            return false;
    }
    // The rule goes where the last heading left the cursor: the start of the next line.
    if (!m_printer.print(QStringLiteral("- ").repeated(kRulePairs)))
        return false;
    // Leaves a gap under the rule; the first value then rises from here by kValueRise.
    m_printer.setCurrentX(0);
    m_printer.setCurrentY(m_printer.currentY() + m_lineStep);

    for (const AcknowledgedLine& line : lines) {
        for (const Field& field : fields) {
            const QVariant& value = line.*field.value;
            m_printer.setCurrentX(field.x);
            // Each print moves the cursor down a line, so rising first keeps all values of a row
            // level. From 6000 a value goes to 5798 and, with a line of 202, leaves the cursor at
            // 6000 again for the next column.
            m_printer.setCurrentY(m_printer.currentY() - kValueRise);
            if (!m_printer.print(field.kind == FieldKind::Money ? money(value, m_money) : asStored(value)))
                return false;
            if (field.kind == FieldKind::WithDescriptions) {
                m_printer.setCurrentX(field.x);
                if (!m_printer.print(asStored(line.description1)))
                    return false;
                m_printer.setCurrentX(field.x);
                if (!m_printer.print(asStored(line.description2)))
                    return false;
                // The two descriptions took the cursor from 6000 to 6404; this brings it back, so
                // the next column starts level with the others.
                m_printer.setCurrentY(m_printer.currentY() - kDescriptionsRise);
            }
        }
        // The next row starts three line steps lower, which leaves room for the two descriptions.
        m_printer.setCurrentX(0);
        m_printer.setCurrentY(m_printer.currentY() + kOrderLineSteps * m_lineStep);
    }
    // Reached only when everything was printed; the result of closing the document is the result
    // of the whole job.
    return m_printer.endDoc();
}
