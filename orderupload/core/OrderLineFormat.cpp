#include "OrderLineFormat.h"

#include "AppInfo.h"
#include "TableFile.h"

#include <QDate>
#include <QDateTime>

namespace {

// Fifteen significant digits: what a double holds reliably, so 0.1 stays "0.1".
const int kSignificantDigits = 15;
// Distinct dates whose fields are kept per column.
const qsizetype kDatesKept = 4096;

bool isFieldColumn(const QString& name)
{
    static const QStringList names = {
        QStringLiteral("O_CUSTID"),   QStringLiteral("O_APARTNUM"), QStringLiteral("O_ORDERQTY"),
        QStringLiteral("O_ORDRDATE"), QStringLiteral("O_REQDATE"),  QStringLiteral("O_MIN"),
        QStringLiteral("O_MAX"),      QStringLiteral("O_PARTNUM"),
    };
    return names.contains(name, Qt::CaseSensitive);
}

bool isLocationColumn(const QString& name)
{
    return name == QLatin1String("O_LOCATION");
}

} // namespace

QStringList OrderLineFormat::writtenColumns(const QStringList& columnNames)
{
    QStringList written;
    for (const QString& name : columnNames) {
        if (isLocationColumn(name) || isFieldColumn(name))
            written.append(name);
    }
    return written;
}

OrderLineFormat::OrderLineFormat(const QStringList& columnNames, const QLocale& numberLocale) : m_numbers(numberLocale)
{
    m_numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    m_asciiIntegers = m_numbers.zeroDigit() == QLatin1String("0") && m_numbers.negativeSign() == QLatin1String("-");
    for (int i = 0; i < columnNames.size(); ++i) {
        const QString& name = columnNames.at(i);
        if (isLocationColumn(name))
            m_written.append({i, Role::Location});
        else if (isFieldColumn(name))
            m_written.append({i, Role::Field});
    }
}

void OrderLineFormat::appendLine(const TableQuery& row, int purchaseOrderColumn, QByteArray& out) const
{
    // The purchase order number as the text it holds, whatever its column's type.
    qsizetype start = out.size();
    if (row.stored(purchaseOrderColumn) == TableQuery::Stored::Text && !row.isDateTime(purchaseOrderColumn))
        appendText(row.text(purchaseOrderColumn), out);
    else
        appendText(row.value(purchaseOrderColumn).toString(), out);
    blankSeparators(out, start);
    for (const WrittenColumn& column : m_written) {
        if (column.role == Role::Location) {
            out += "\t\t\t\t";
            start = out.size();
            appendField(row, column.position, out);
            blankSeparators(out, start);
            out += '\t';
        } else {
            out += '\t';
            start = out.size();
            appendField(row, column.position, out);
            blankSeparators(out, start);
        }
    }
}

void OrderLineFormat::blankSeparators(QByteArray& out, qsizetype from)
{
    // The import splits fields at TAB and lines at CR and LF, and has no way to quote them: inside
    // a value each becomes a space, so a value never makes a field or a line of its own. The
    // system's encodings keep these three as the single bytes they are in ASCII.
    char* data = out.data();
    for (qsizetype i = from; i < out.size(); ++i) {
        if (data[i] == '\t' || data[i] == '\r' || data[i] == '\n')
            data[i] = ' ';
    }
}

void OrderLineFormat::appendField(const TableQuery& row, int column, QByteArray& out) const
{
    switch (row.stored(column)) {
    case TableQuery::Stored::Null:
        return;
    case TableQuery::Stored::Integer:
        if (m_asciiIntegers)
            out += QByteArray::number(row.integer(column));
        else
            appendText(m_numbers.toString(row.integer(column)), out);
        return;
    case TableQuery::Stored::Real:
        appendText(field(row.real(column)), out);
        return;
    case TableQuery::Stored::Text:
        break;
    }
    const QByteArrayView text = row.text(column);
    if (!row.isDateTime(column)) {
        appendText(text, out);
        return;
    }
    if (column >= m_dateFields.size())
        m_dateFields.resize(column + 1);
    auto& known = m_dateFields[column];
    const QByteArray key = QByteArray::fromRawData(text.data(), text.size());
    auto found = known.constFind(key);
    if (found == known.cend()) {
        if (known.size() >= kDatesKept)
            known.clear();
        QByteArray formatted;
        appendText(field(row.value(column)), formatted);
        found = known.insert(text.toByteArray(), formatted);
    }
    out += *found;
}

void OrderLineFormat::appendText(QByteArrayView utf8, QByteArray& out) const
{
    // ASCII is the same in every encoding a system uses; the rest is converted.
    for (const char c : utf8) {
        if (uchar(c) >= 0x80) {
            appendText(QString::fromUtf8(utf8), out);
            return;
        }
    }
    out += utf8;
}

void OrderLineFormat::appendText(QStringView text, QByteArray& out) const
{
    out += m_encoder.encode(text);
}

QString OrderLineFormat::field(const QVariant& value) const
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return m_numbers.toString(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
        return m_numbers.toString(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return m_numbers.toString(value.toDouble(), 'g', kSignificantDigits);
    case QMetaType::QDate:
        return dateText(value.toDate());
    case QMetaType::QDateTime:
        return dateTimeText(value.toDateTime());
    default:
        return value.toString();
    }
}

QString OrderLineFormat::dateText(const QDate& date) const
{
    if (date != m_lastDate || m_lastDateText.isNull()) {
        m_lastDate = date;
        m_lastDateText = AppInfo::formatShortDate(date);
    }
    return m_lastDateText;
}

QString OrderLineFormat::dateTimeText(const QDateTime& dateTime) const
{
    if (dateTime != m_lastDateTime || m_lastDateTimeText.isNull()) {
        m_lastDateTime = dateTime;
        // A date at midnight carries no time of day, as the handheld stores plain dates.
        m_lastDateTimeText = dateText(dateTime.date());
        if (dateTime.time() != QTime(0, 0))
            m_lastDateTimeText += QLatin1Char(' ') + AppInfo::formatTime(dateTime.time());
    }
    return m_lastDateTimeText;
}
