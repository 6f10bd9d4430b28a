#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringEncoder>
#include <QStringList>
#include <QVariant>

class TableQuery;

// How one order row becomes one line of the order file the business system imports: the
// purchase order number, then the order columns the import expects, in the order the order
// table holds them, separated by TABs. O_LOCATION sits between empty fields of the import
// layout: three TABs before it and two after it. Other columns are left out. The line is in the
// system's encoding. A TAB, CR or LF inside a value becomes one space: the import has no way to
// carry them, and each would otherwise start a field or a line of its own.
class OrderLineFormat
{
public:
    // columnNames: the order table's columns in table order (names compared exactly, with case).
    // Numbers use numberLocale's decimal separator; dates and times the system's formats.
    explicit OrderLineFormat(const QStringList& columnNames, const QLocale& numberLocale = QLocale::system());

    // Of columnNames, those a line writes, in the same order: what a query for the lines reads.
    static QStringList writtenColumns(const QStringList& columnNames);

    // Appends the line for the query's current row, without the line end. The row holds the
    // order columns first, in the order of columnNames, and the purchase order number in column
    // purchaseOrderColumn. Fields go straight from the query into bytes; only dates, numbers and
    // text beyond ASCII go through their text form.
    void appendLine(const TableQuery& row, int purchaseOrderColumn, QByteArray& out) const;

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
    void appendField(const TableQuery& row, int column, QByteArray& out) const;
    void appendText(QByteArrayView utf8, QByteArray& out) const;
    void appendText(QStringView text, QByteArray& out) const;
    static void blankSeparators(QByteArray& out, qsizetype from);

    QList<WrittenColumn> m_written;
    QLocale m_numbers;
    // Whether whole numbers in m_numbers are plain ASCII digits, as QByteArray::number() writes them.
    bool m_asciiIntegers = false;
    mutable QStringEncoder m_encoder{QStringConverter::System};
    // Per column, the fields of the dates met so far, by their stored text: lines come grouped by
    // customer, and the customers' visits share a few dates. Emptied when it grows past a bound.
    mutable QList<QHash<QByteArray, QByteArray>> m_dateFields;
    // The lines of one visit share their dates; formatting one in the locale's formats costs
    // more than the rest of the line.
    mutable QDate m_lastDate;
    mutable QString m_lastDateText;
    mutable QDateTime m_lastDateTime;
    mutable QString m_lastDateTimeText;
};
