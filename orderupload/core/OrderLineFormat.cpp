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
        return AppInfo::formatShortDate(value.toDate());
    case QMetaType::QDateTime: {
        // A date at midnight carries no time of day, as the handheld stores plain dates.
        const QDateTime dateTime = value.toDateTime();
        const QString date = AppInfo::formatShortDate(dateTime.date());
        if (dateTime.time() == QTime(0, 0))
            return date;
        return date + QLatin1Char(' ') + AppInfo::formatTime(dateTime.time());
    }
    default:
        return value.toString();
    }
}
