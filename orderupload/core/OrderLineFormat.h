#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>

// How one order row becomes one line of the order file the business system imports: the
// purchase order number, then the order columns the import expects, in the order the order
// table holds them, separated by TABs. O_LOCATION sits between empty fields of the import
// layout: three TABs before it and two after it. Other columns are left out.
class OrderLineFormat
{
public:
    // columnNames: the order table's columns in table order (names compared exactly, with case).
    // Numbers use numberLocale's decimal separator; dates and times the system's formats.
    explicit OrderLineFormat(const QStringList& columnNames, const QLocale& numberLocale = QLocale::system());

    // The line for a row holding one value per column of columnNames, without the line end.
    QString line(const QString& purchaseOrder, const QVariantList& row) const;

    // A value as it stands in a field: null empty, text as stored, numbers in general format
    // without group separators, dates in the short date format with the time of day when the
    // value has one.
    QString field(const QVariant& value) const;

private:
    enum class Role
    {
        Field,
        Location
    };
    struct WrittenColumn
    {
        int position;
        Role role;
    };
    QString dateText(const QDate& date) const;
    QString dateTimeText(const QDateTime& dateTime) const;

    QList<WrittenColumn> m_written;
    QLocale m_numbers;
    // The lines of one visit share their dates; formatting one in the locale's formats costs
    // more than the rest of the line.
    mutable QDate m_lastDate;
    mutable QString m_lastDateText;
    mutable QDateTime m_lastDateTime;
    mutable QString m_lastDateTimeText;
};
