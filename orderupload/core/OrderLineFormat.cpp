#include "OrderLineFormat.h"

#include "AppInfo.h"

#include <QDate>
#include <QDateTime>

namespace {

const QChar kTab(u'\t');
// Fifteen significant digits: what a double holds reliably, so 0.1 stays "0.1".
const int kSignificantDigits = 15;

bool isFieldColumn(const QString& name)
{
    static const QStringList names = {
        QStringLiteral("O_CUSTID"),   QStringLiteral("O_APARTNUM"), QStringLiteral("O_ORDERQTY"),
        QStringLiteral("O_ORDRDATE"), QStringLiteral("O_REQDATE"),  QStringLiteral("O_MIN"),
        QStringLiteral("O_MAX"),      QStringLiteral("O_PARTNUM"),
    };
    return names.contains(name, Qt::CaseSensitive);
}

} // namespace

OrderLineFormat::OrderLineFormat(const QStringList& columnNames, const QLocale& numberLocale) : m_numbers(numberLocale)
{
    m_numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    for (int i = 0; i < columnNames.size(); ++i) {
        const QString& name = columnNames.at(i);
        if (name == QLatin1String("O_LOCATION"))
            m_written.append({i, Role::Location});
        else if (isFieldColumn(name))
            m_written.append({i, Role::Field});
    }
}

QString OrderLineFormat::line(const QString& purchaseOrder, const QVariantList& row) const
{
    QString text = purchaseOrder + kTab;
    for (const WrittenColumn& column : m_written) {
        const QString value = column.position < row.size() ? field(row.at(column.position)) : QString();
        if (column.role == Role::Location)
            text += QString(3, kTab) + value + QString(2, kTab);
        else
            text += value + kTab;
    }
    text.chop(1); // every field above ends in a TAB; the last one ends the line instead
    return text;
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
