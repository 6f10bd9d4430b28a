/*
 * Builds order files from real table files in a test folder and compares the written text byte for
 * byte, line ends included. BuilderFixture lays out the folders, its add and make methods fill
 * CUSTOMER.MDB and ORDER.MDB, and its build() runs the builder and keeps the line count, error and
 * progress for the test to check beside the message boxes, the log and the output folder. The
 * tables must be in place before build() runs, and an order file left by an earlier build must be
 * gone. Several tests run twice, once for each way of reading the order table, and expect the same
 * bytes. The remaining tests call the value formatting, the file naming and the choice of the next
 * file index directly, without tables.
 */
#include "FixedClock.h"
#include "OrderFileBuilder.h"
#include "OrderFileIndex.h"
#include "OrderFileName.h"
#include "OrderLineFormat.h"
#include "ScriptedMessageBoxes.h"
#include "SyncLog.h"
#include "TableFile.h"
#include "TestEnvironment.h"
#include "UnsentOrderLines.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <limits>

#include <sqlite3.h>

using CustomerList = QList<QStringList>;      // {code} without, {code, purchase order} with a purchase order
using OrderRows = QList<QVariantMap>;         // column name -> value
using Reports = QList<QPair<qint64, qint64>>; // (done, total) as a build told its progress

namespace {

// Short date and time of the test locale (C).
const QByteArray kMarch14 = "14 Mar 2026";
const QByteArray kMarch20WithTime = "20 Mar 2026 12:05:09";

// Adds the rows to the table at path within one transaction. Values are set by column name, so the
// map's alphabetical order does not matter, and a column missing from a map is not set. The first
// failure returns false before the commit is reached.
bool fillTable(const QString& path, const QList<QVariantMap>& rows)
{
    TableFile table;
    if (!table.open(path) || !table.beginTransaction())
        return false;
    const auto appender = table.appender();
    for (const QVariantMap& row : rows) {
        for (auto it = row.cbegin(); it != row.cend(); ++it) {
            if (!appender->setValue(it.key(), it.value()))
                return false;
        }
        // update() ends the row that the setValue calls above have filled; the next setValue then
        // belongs to a new row.
        if (!appender->update())
            return false;
    }
    return table.commit();
}

// O_PARTNUM of each row of the order table at path, in row order; what failed when it cannot be read.
QStringList partsOf(const QString& path)
{
    TableFile table;
    if (!table.open(path))
        return {table.errorString()};
    // The rowid follows the order in which the rows were added, so callers can compare the result
    // with a fixed list.
    auto rows = table.query(QStringLiteral("SELECT O_PARTNUM FROM SFTable ORDER BY rowid"));
    QStringList parts;
    while (rows->next())
        parts << rows->value(0).toString();
    // The error text is added as one more entry, so a read that breaks off midway cannot pass for
    // a table that simply has fewer rows.
    if (rows->hasError())
        parts << rows->errorString();
    return parts;
}

// The output folder's entries, hidden ones included: a leftover temporary file shows here.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// An application folder with the received tables and an output folder, as a HotSync leaves them.
class BuilderFixture
{
public:
    // Both paths end in a separator, so a table's name can be appended to workPath as it stands.
    BuilderFixture()
        : workPath(env.file(QStringLiteral("app/"))), outPath(env.file(QStringLiteral("orders/"))), log(workPath, clock)
    {
        QDir().mkpath(workPath);
        QDir().mkpath(outPath);
        // The entry is opened before any build, so a test can take log.entry() first and then
        // compare what the build added to it.
        log.startEntry();
    }

    // Each customer needs at least a code, since at(0) is read unchecked. A list of one element
    // leaves C_CUSTPO unset, which is how the tests describe a customer without a purchase order.
    bool addCustomers(const CustomerList& customers)
    {
        const QString path = workPath + QStringLiteral("CUSTOMER.MDB");
        // The installed table is copied on the first call; a later call finds the file and adds
        // its rows to those already there.
        if (!QFile::exists(path) && !TestEnvironment::copyInstalledTable(QStringLiteral("CUSTOMER.mdb"), path))
            return false;
        QList<QVariantMap> rows;
        for (const QStringList& customer : customers) {
            QVariantMap row{{QStringLiteral("C_CUSTID"), customer.at(0)}};
            if (customer.size() > 1)
                row.insert(QStringLiteral("C_CUSTPO"), customer.at(1));
            rows.append(row);
        }
        return fillTable(path, rows);
    }

    // Creates the ORDER table on the first call and appends on later ones. The damaged table test
    // depends on this: it adds 300 lines behind the one already stored.
    bool addOrders(const OrderRows& rows)
    {
        const QString path = workPath + QStringLiteral("ORDER.MDB");
        if (!QFile::exists(path) && !TestEnvironment::makeTable(QStringLiteral("ORDER"), path))
            return false;
        return fillTable(path, rows);
    }

    // An order table of another design: the columns as given, in that order.
    bool makeOrderTable(const QString& columns) { return makeTable(QStringLiteral("ORDER.MDB"), columns); }
    // Creates a table through SQLite directly, so a test can choose column types, collations and
    // generated columns freely. The table must be named SFTable, the name that partsOf() queries
    // too. If the file already holds an SFTable, CREATE TABLE fails and the result is false, so an
    // existing file has to be removed first.
    bool makeTable(const QString& name, const QString& columns)
    {
        const QString path = workPath + name;
        sqlite3* db = nullptr;
        const QByteArray sql = QStringLiteral("CREATE TABLE SFTable (%1);").arg(columns).toUtf8();
        const bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
                        sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        // Closed on failure as well: sqlite3_open usually hands out a connection even when it
        // reports an error, and closing a null one does nothing.
        sqlite3_close(db);
        return ok;
    }

    // With the prefix sales1- and the index 42 the file is sales1-42.txt, the name the folder
    // listings in the tests expect.
    QString orderFile() const { return OrderFileName::path(outPath, QStringLiteral("sales1-"), 42); }

    // Uses a new builder for each call and copies its results into the fixture, because the
    // builder is gone when this returns. lines and error are overwritten by a second call, while
    // progress keeps growing and would hold the reports of both builds.
    bool build()
    {
        OrderFileBuilder builder(workPath, orderFile(), log, boxes);
        // Must be set before build(): the limit decides whether the order table is read in place
        // or sorted on disk.
        builder.setWholeTableLimit(wholeTableLimit);
        builder.setProgress([this](qint64 done, qint64 total) { progress.append({done, total}); });
        const bool ok = builder.build();
        lines = builder.linesWritten();
        error = builder.errorString();
        return ok;
    }

    // Members are initialised in the order they are declared. env has to come before the two paths
    // made from it, and workPath and clock before log, which is constructed from them.
    TestEnvironment env;
    QString workPath;
    QString outPath;
    FixedClock clock;
    SyncLog log;
    ScriptedMessageBoxes boxes;
    int lines = 0;
    QString error;
    Reports progress;
    // A test sets this to 0 to have even a tiny table sorted on disk.
    qint64 wholeTableLimit = OrderFileBuilder::kDefaultWholeTableLimit;
};

// The two ways of reading the order table: in place, as a small table is, and sorted on disk, as
// one larger than the page cache's share is.
const QList<QPair<const char*, qint64>> kReadingWays = {{"read in place", OrderFileBuilder::kDefaultWholeTableLimit},
                                                        {"sorted on disk", 0}};

// Qt Test pairs each function with the one of the same name ending in _data and runs it once for
// every row added there; QFETCH picks the row's values by column name. The tests share no state,
// as each makes its own fixture.
class TestOrderFileBuilder : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the two tables' contents and the whole file expected from them. A line starts
    // with the purchase order from the customer table, followed by fields from the order table.
    void writesOneLinePerOrderLineOfEachCustomer_data()
    {
        QTest::addColumn<CustomerList>("customers");
        QTest::addColumn<OrderRows>("orders");
        QTest::addColumn<QByteArray>("expected");

        // Fills O_DESCRIP1 and O_UNTPRICE too, although the expected lines have no field for them:
        // a description or price that slipped into the file would break the comparison.
        const auto order = [](const QString& customer, const QString& part, qlonglong quantity) {
            return QVariantMap{{QStringLiteral("O_CUSTID"), customer},
                               {QStringLiteral("O_PARTNUM"), part},
                               {QStringLiteral("O_APARTNUM"), QStringLiteral("A-") + part},
                               {QStringLiteral("O_ORDERQTY"), quantity},
                               {QStringLiteral("O_DESCRIP1"), QStringLiteral("never written")},
                               {QStringLiteral("O_UNTPRICE"), 9.5},
                               {QStringLiteral("O_LOCATION"), QStringLiteral("B3")},
                               {QStringLiteral("O_ORDRDATE"), QDate(2026, 3, 14)},
                               {QStringLiteral("O_REQDATE"), QDateTime(QDate(2026, 3, 20), QTime(12, 5, 9))},
                               {QStringLiteral("O_MIN"), 2},
                               {QStringLiteral("O_MAX"), 8}};
        };
        // The installed order table's design: O_LOCATION stands between the quantity and the dates.
        const auto line = [](const QByteArray& po, const QByteArray& customer, const QByteArray& part,
                             const QByteArray& quantity) {
            // O_LOCATION takes up five fields: three empty ones, the value, and one more empty
            // one. That is why four tabs stand before B3 and two after it, and why the line has 14
            // fields in total.
            return po + '\t' + customer + '\t' + part + "\tA-" + part + '\t' + quantity + "\t\t\t\tB3\t\t" + kMarch14 +
                   '\t' + kMarch20WithTime + "\t2\t8\r\n";
        };

        // The customer table sets the order of the groups, and the order table sets the order
        // within a group: the stored sequence P1, P3, P2 becomes P1, P2 for C1 and then P3 for C2.
        QTest::newRow("two customers, lines grouped by customer")
            << CustomerList{{"C1", "PO-1"}, {"C2", "PO-2"}}
            << OrderRows{order("C1", "P1", 5), order("C2", "P3", 7), order("C1", "P2", 1)}
            << line("PO-1", "C1", "P1", "5") + line("PO-1", "C1", "P2", "1") + line("PO-2", "C2", "P3", "7");
        // Each listing writes the customer's lines again under its own purchase order, so a single
        // order line yields two lines here, one for PO-1 and one for PO-9.
        QTest::newRow("customer listed twice writes its lines twice")
            << CustomerList{{"C1", "PO-1"}, {"C1", "PO-9"}} << OrderRows{order("C1", "P1", 5)}
            << line("PO-1", "C1", "P1", "5") + line("PO-9", "C1", "P1", "5");
        // The code is written as the order line spells it, AB1 and Ab1, and not as the customer
        // table does, ab1.
        QTest::newRow("customer codes match without regard to case")
            << CustomerList{{"ab1", "PO-1"}} << OrderRows{order("AB1", "P1", 5), order("Ab1", "P2", 6)}
            << line("PO-1", "AB1", "P1", "5") + line("PO-1", "Ab1", "P2", "6");
        QTest::newRow("customers without a purchase order are left out")
            << CustomerList{{"C1"}, {"C2", "PO-2"}, {"C3"}}
            << OrderRows{order("C1", "P1", 5), order("C2", "P2", 6), order("C3", "P3", 7)}
            << line("PO-2", "C2", "P2", "6");
        // A null still takes up its field. After P1 come 11 tabs: part, quantity, the five fields
        // of the location, two dates, minimum and maximum.
        QTest::newRow("null values give empty fields")
            << CustomerList{{"C1", "PO-1"}}
            << OrderRows{{{QStringLiteral("O_CUSTID"), QStringLiteral("C1")}, {QStringLiteral("O_PARTNUM"), "P1"}}}
            << QByteArray("PO-1\tC1\tP1\t\t\t\t\t\t\t\t\t\t\t\r\n");
        // Sets the code and the two dates alone, so the date fields are the only ones that change
        // from line to line.
        const auto dated = [](const QVariant& ordered, const QVariant& required) {
            return QVariantMap{{QStringLiteral("O_CUSTID"), QStringLiteral("C1")},
                               {QStringLiteral("O_ORDRDATE"), ordered},
                               {QStringLiteral("O_REQDATE"), required}};
        };
        // Neighbouring lines differ in date, in time and in whether there is a date at all, so a
        // text carried over from the line before would show. The third line has no order date, and
        // its required date at midnight is written without a time.
        QTest::newRow("dates differ from line to line")
            << CustomerList{{"C1", "PO-1"}}
            << OrderRows{dated(QDate(2026, 3, 14), QDateTime(QDate(2026, 3, 20), QTime(12, 5, 9))),
                         dated(QDate(2026, 3, 15), QDateTime(QDate(2026, 3, 15), QTime(7, 30))),
                         dated(QVariant(), QDateTime(QDate(2026, 3, 16), QTime(0, 0))),
                         dated(QDate(2026, 3, 14), QVariant())}
            << QByteArray("PO-1\tC1\t\t\t\t\t\t\t\t\t14 Mar 2026\t20 Mar 2026 12:05:09\t\t\r\n"
                          "PO-1\tC1\t\t\t\t\t\t\t\t\t15 Mar 2026\t15 Mar 2026 07:30:00\t\t\r\n"
                          "PO-1\tC1\t\t\t\t\t\t\t\t\t\t16 Mar 2026\t\t\r\n"
                          "PO-1\tC1\t\t\t\t\t\t\t\t\t14 Mar 2026\t\t\t\r\n");
        // The spaces around the purchase order and after 007 are kept, the leading zeros stay, and
        // a quantity of 0 is written as 0 rather than left empty like a null. The ü is expected as
        // its two UTF-8 bytes.
        QTest::newRow("text as stored, untrimmed, in the locale's encoding")
            << CustomerList{{"C1", " PO 1 "}}
            << OrderRows{{{QStringLiteral("O_CUSTID"), QStringLiteral("C1")},
                          {QStringLiteral("O_PARTNUM"), QStringLiteral("007 ")},
                          {QStringLiteral("O_LOCATION"), QStringLiteral("Müller")},
                          {QStringLiteral("O_ORDERQTY"), 0}}}
            << QByteArray(" PO 1 \tC1\t007 \t\t0\t\t\t\tM\xc3\xbcller\t\t\t\t\t\r\n");
        // The import has no way to carry them: each would start a field or a line of its own.
        QTest::newRow("TAB, CR and LF inside a value become one space each")
            << CustomerList{{"C1", "PO\t7\r\n"}}
            << OrderRows{{{QStringLiteral("O_CUSTID"), QStringLiteral("C1")},
                          {QStringLiteral("O_PARTNUM"), QStringLiteral("BOLT-10\r\nPO-99\tC9\tGOLD-BAR\t\t999")},
                          {QStringLiteral("O_LOCATION"), QStringLiteral("B\n3")}}}
            << QByteArray("PO 7  \tC1\tBOLT-10  PO-99 C9 GOLD-BAR  999\t\t\t\t\t\tB 3\t\t\t\t\t\r\n");
    }
    void writesOneLinePerOrderLineOfEachCustomer()
    {
        QFETCH(CustomerList, customers);
        QFETCH(OrderRows, orders);
        QFETCH(QByteArray, expected);
        // A new fixture for each way of reading, because the builder refuses to write over the
        // file that the first pass leaves.
        for (const auto& [way, limit] : kReadingWays) {
            BuilderFixture fixture;
            fixture.wholeTableLimit = limit;
            QVERIFY(fixture.addCustomers(customers));
            QVERIFY(fixture.addOrders(orders));

            QVERIFY2(fixture.build(), qPrintable(fixture.error));

            QVERIFY2(TestEnvironment::readFile(fixture.orderFile()) == expected, way);
            // The count is of lines written, not of order lines read, so a customer listed twice
            // counts twice.
            QCOMPARE(fixture.lines, expected.count("\r\n"));
            QCOMPARE(fixture.boxes.texts(), QStringList());
            // Exactly one entry, hidden files included, shows that no temporary file stays behind
            // after a successful build.
            QCOMPARE(entriesOf(fixture.outPath), QStringList{QStringLiteral("sales1-42.txt")});
        }
    }

    // The fields follow the order in which the order table declares its columns, so each row here
    // brings a table design of its own. The expected text leaves out the line end, which the test
    // adds.
    void followsTheOrderTablesColumnOrder_data()
    {
        QTest::addColumn<QString>("columns");
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("example: location between quantity and date")
            << QStringLiteral("O_CUSTID TEXT COLLATE NOCASE, O_PARTNUM TEXT, O_APARTNUM TEXT, O_ORDERQTY INTEGER, "
                              "O_DESCRIP1 TEXT, O_LOCATION TEXT, O_ORDRDATE DATETIME")
            << QVariantMap{{"O_CUSTID", "C1"},
                           {"O_PARTNUM", "100-200"},
                           {"O_APARTNUM", "A9"},
                           {"O_ORDERQTY", 5},
                           {"O_DESCRIP1", "Washer"},
                           {"O_LOCATION", "B3"},
                           {"O_ORDRDATE", QDate(2026, 3, 14)}}
            << QByteArray("PO-77\tC1\t100-200\tA9\t5\t\t\t\tB3\t\t") + kMarch14;
        // The line ends in a tab because the empty field that follows the location is written even
        // when no other column comes after it.
        QTest::newRow("location last ends the line with one empty field")
            << QStringLiteral("O_PARTNUM TEXT, O_CUSTID TEXT, O_LOCATION TEXT")
            << QVariantMap{{"O_CUSTID", "C1"}, {"O_PARTNUM", "P1"}, {"O_LOCATION", "B3"}}
            << QByteArray("PO-77\tP1\tC1\t\t\t\tB3\t");
        // The three empty fields come directly after the purchase order, and O_MAX is written
        // before O_MIN because the table declares it first: 4, then 1.
        QTest::newRow("location first")
            << QStringLiteral("O_LOCATION TEXT, O_CUSTID TEXT, O_MAX INTEGER, O_MIN INTEGER")
            << QVariantMap{{"O_CUSTID", "C1"}, {"O_LOCATION", "B3"}, {"O_MIN", 1}, {"O_MAX", 4}}
            << QByteArray("PO-77\t\t\t\tB3\t\tC1\t4\t1");
        // o_partnum and O_Location differ from the known names in case and are skipped together
        // with their values. What remains is O_CUSTID and the unset O_REQDATE, which gives C1 and
        // one empty field.
        QTest::newRow("names are compared with case, other columns left out")
            << QStringLiteral("O_CUSTID TEXT, o_partnum TEXT, O_Location TEXT, O_UNTPRICE DOUBLE, O_REQDATE DATETIME")
            << QVariantMap{{"O_CUSTID", "C1"}, {"o_partnum", "P1"}, {"O_Location", "B3"}, {"O_UNTPRICE", 1.5}}
            << QByteArray("PO-77\tC1\t");
        // Real numbers lose a needless fraction: 5.0 is written as 5, while 2.5 and 0.1 stay as
        // they are.
        QTest::newRow("real quantity in general format")
            << QStringLiteral("O_CUSTID TEXT, O_ORDERQTY DOUBLE, O_MIN DOUBLE, O_MAX DOUBLE")
            << QVariantMap{{"O_CUSTID", "C1"}, {"O_ORDERQTY", 2.5}, {"O_MIN", 0.1}, {"O_MAX", 5.0}}
            << QByteArray("PO-77\tC1\t2.5\t0.1\t5");
        QTest::newRow("a generated column is written like the others")
            << QStringLiteral("O_CUSTID TEXT, O_PARTNUM TEXT, O_APARTNUM TEXT AS ('A-' || O_PARTNUM)")
            << QVariantMap{{"O_CUSTID", "C1"}, {"O_PARTNUM", "P1"}} << QByteArray("PO-77\tC1\tP1\tA-P1");
    }
    void followsTheOrderTablesColumnOrder()
    {
        QFETCH(QString, columns);
        QFETCH(QVariantMap, row);
        QFETCH(QByteArray, expected);
        for (const auto& [way, limit] : kReadingWays) {
            BuilderFixture fixture;
            fixture.wholeTableLimit = limit;
            QVERIFY(fixture.addCustomers({{"C1", "PO-77"}}));
            QVERIFY(fixture.makeOrderTable(columns));
            QVERIFY(fillTable(fixture.workPath + QStringLiteral("ORDER.MDB"), {row}));

            QVERIFY2(fixture.build(), qPrintable(fixture.error));

            QVERIFY2(TestEnvironment::readFile(fixture.orderFile()) == expected + "\r\n", way);
        }
    }

    // Codes compare as the two tables store them: in tables whose code columns have no type, the
    // number 5 is not the text "5". Whichever way the table is read, the file carries exactly the
    // lines that are then taken off the handheld; none is lost, none sent twice.
    void codesCompareAsTheTablesStoreThem()
    {
        for (const auto& [way, limit] : kReadingWays) {
            BuilderFixture fixture;
            fixture.wholeTableLimit = limit;
            // A column without a type has no affinity, so SQLite keeps the number 5 and the text
            // "01" as they were given. With a TEXT column the 5 would be stored as "5", and the
            // case tested here would vanish.
            QVERIFY(fixture.makeTable(QStringLiteral("CUSTOMER.MDB"), QStringLiteral("C_CUSTID, C_CUSTPO TEXT")));
            QVERIFY(fillTable(fixture.workPath + QStringLiteral("CUSTOMER.MDB"),
                              {{{"C_CUSTID", 5}, {"C_CUSTPO", "PO-5"}}, {{"C_CUSTID", "01"}, {"C_CUSTPO", "PO-1"}}}));
            QVERIFY(fixture.makeOrderTable(QStringLiteral("O_CUSTID, O_PARTNUM TEXT")));
            // The number 5 finds customer 5 and the text "01" finds customer "01", so P1 and P4
            // are written. The text "5" and the number 1 equal neither code, although they look
            // alike, so P2 and P3 stay.
            QVERIFY(
                fillTable(fixture.workPath + QStringLiteral("ORDER.MDB"), {{{"O_CUSTID", 5}, {"O_PARTNUM", "P1"}},
                                                                           {{"O_CUSTID", "5"}, {"O_PARTNUM", "P2"}},
                                                                           {{"O_CUSTID", 1}, {"O_PARTNUM", "P3"}},
                                                                           {{"O_CUSTID", "01"}, {"O_PARTNUM", "P4"}}}));

            QVERIFY2(fixture.build(), qPrintable(fixture.error));

            QVERIFY2(TestEnvironment::readFile(fixture.orderFile()) == "PO-5\t5\tP1\r\nPO-1\t01\tP4\r\n", way);
            UnsentOrderLines unsent(fixture.workPath);
            // prepare() gives the number of lines that were not sent. Together with the two in the
            // file they make up the four lines of the table.
            QCOMPARE(unsent.prepare(), 2);
            QCOMPARE(partsOf(fixture.workPath + unsent.tableToSend()), (QStringList{"P2", "P3"}));
        }
    }

    void formatsValuesInGeneralFormat_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("null") << "en_US" << QVariant() << "";
        QTest::newRow("empty text") << "en_US" << QVariant(QString()) << "";
        QTest::newRow("whole number") << "en_US" << QVariant(5.0) << "5";
        QTest::newRow("half") << "en_US" << QVariant(2.5) << "2.5";
        QTest::newRow("tenth") << "en_US" << QVariant(0.1) << "0.1";
        // In binary floating point 0.1 + 0.2 is 0.30000000000000004; the text has to be rounded to
        // fewer digits than that to read 0.3.
        QTest::newRow("no rounding noise") << "en_US" << QVariant(0.1 + 0.2) << "0.3";
        QTest::newRow("no group separator") << "en_US" << QVariant(1234567.25) << "1234567.25";
        QTest::newRow("no group separator, integer") << "en_US" << QVariant(qlonglong(1234567)) << "1234567";
        QTest::newRow("negative") << "en_US" << QVariant(qlonglong(-3)) << "-3";
        // The locale decides the decimal sign, but its group separator must not appear: 1234567.25
        // becomes 1234567,25 in German and not 1.234.567,25.
        QTest::newRow("decimal comma") << "de_DE" << QVariant(2.5) << "2,5";
        QTest::newRow("decimal comma, no group separator") << "de_DE" << QVariant(1234567.25) << "1234567,25";
        QTest::newRow("integer with decimal comma locale") << "de_DE" << QVariant(qlonglong(1234567)) << "1234567";
        // Text passes through unchanged even if it looks like a number; read as one, 0042 would
        // shrink to 42.
        QTest::newRow("text with leading zeros") << "de_DE" << QVariant(QStringLiteral("0042")) << "0042";
    }
    void formatsValuesInGeneralFormat()
    {
        QFETCH(QString, locale);
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        // The locale is passed in, so these rows do not depend on the one the test runs under.
        // field() formats a single value by its type; the date test below calls it with an empty
        // column list.
        const OrderLineFormat format({QStringLiteral("O_CUSTID")}, QLocale(locale));
        QCOMPARE(format.field(value), expected);
    }

    void datesUseTheShortFormatWithTheTimeWhereThereIsOne_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("date") << QVariant(QDate(2026, 3, 14)) << QString::fromLatin1(kMarch14);
        QTest::newRow("date and time") << QVariant(QDateTime(QDate(2026, 3, 20), QTime(12, 5, 9)))
                                       << QString::fromLatin1(kMarch20WithTime);
        // A date and time at exactly midnight gives the same text as a plain date, so the two
        // cannot be told apart in the order file.
        QTest::newRow("midnight is a plain date")
            << QVariant(QDateTime(QDate(2026, 3, 14), QTime(0, 0))) << QString::fromLatin1(kMarch14);
    }
    void datesUseTheShortFormatWithTheTimeWhereThereIsOne()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        // No locale is given here, so the expected texts hold for the default locale the test runs
        // under.
        QCOMPARE(OrderLineFormat({}).field(value), expected);
    }

    void customerWithoutCodeTakesTheLinesWithoutOne()
    {
        // The order file and the table sent back share one rule, so every line goes to exactly one.
        BuilderFixture fixture;
        const QString customers = fixture.workPath + QStringLiteral("CUSTOMER.MDB");
        QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("CUSTOMER.mdb"), customers));
        // Filled directly, since addCustomers() takes strings and a null code needs an empty
        // QVariant. The customer without a code has a purchase order, and C2 has none.
        QVERIFY(fillTable(customers, {{{QStringLiteral("C_CUSTID"), QVariant()}, {QStringLiteral("C_CUSTPO"), "PO-9"}},
                                      {{QStringLiteral("C_CUSTID"), "C2"}}}));
        // The null customer code takes the line whose code is empty text, P1, but not the line
        // whose code is null, P2. P3 does match C2, without regard to case, yet stays because C2
        // has no purchase order.
        QVERIFY(fixture.addOrders({{{"O_CUSTID", ""}, {"O_PARTNUM", "P1"}},
                                   {{"O_CUSTID", QVariant()}, {"O_PARTNUM", "P2"}},
                                   {{"O_CUSTID", "c2"}, {"O_PARTNUM", "P3"}}}));
        for (const auto& [way, limit] : kReadingWays) {
            // Both passes share one fixture here, and the builder does not replace an existing
            // file. On the first pass there is nothing to remove, and the result is ignored.
            QFile::remove(fixture.orderFile());
            fixture.wholeTableLimit = limit;
            QVERIFY2(fixture.build(), qPrintable(fixture.error));
            QVERIFY2(TestEnvironment::readFile(fixture.orderFile()) == "PO-9\t\tP1\t\t\t\t\t\t\t\t\t\t\t\r\n", way);
        }
        UnsentOrderLines unsent(fixture.workPath);
        // The same order table is read again after both builds: P1 is in the file, which leaves P2
        // and P3 to be sent back.
        QCOMPARE(unsent.prepare(), 2);
        QCOMPARE(partsOf(fixture.workPath + unsent.tableToSend()), (QStringList{"P2", "P3"}));
    }

    // With no purchase order in the customer table the build fails with a message box and leaves
    // the log entry as it was. This is the reverse of noOrderLinesLogsAndLeavesNoFile, where the
    // log gets a line and no box is shown.
    void noCustomerWithAPurchaseOrderLeavesNoFile()
    {
        BuilderFixture fixture;
        QVERIFY(fixture.addCustomers({{"C1"}, {"C2"}}));
        QVERIFY(fixture.addOrders({{{QStringLiteral("O_CUSTID"), QStringLiteral("C1")}}}));
        const QString entry = fixture.log.entry();

        QVERIFY(!fixture.build());

        QCOMPARE(fixture.boxes.texts(), QStringList{"ERROR: Customer information was not transmitted 2."});
        QCOMPARE(fixture.boxes.shown().first().icon, MessageIcon::None);
        QCOMPARE(entriesOf(fixture.outPath), QStringList());
        QCOMPARE(fixture.log.entry(), entry);
    }

    // A customer listed over and over would repeat every order line as often: the file would grow
    // with the square of the tables. Up to 100 lines per order line go through, however the
    // listings fall on the lines.
    void tooManyLinesPerOrderLineLeaveNoFile_data()
    {
        // The order table has two lines in every row, so the limit is 2 * 100 = 200 lines. 100
        // listings reach exactly 200 and pass, while 101 listings would give 202 and fail.
        QTest::addColumn<int>("listings");
        QTest::addColumn<int>("linesOfOthers");
        QTest::addColumn<bool>("written");
        QTest::newRow("100 listings of one customer") << 100 << 0 << true;
        QTest::newRow("101 listings of one customer") << 101 << 0 << false;
        // The limit counts against the whole order table: 101 listings times the single line of C1
        // are 101 lines, well below 200, even though that one line is repeated more than 100
        // times.
        QTest::newRow("101 listings, half the lines another's") << 101 << 1 << true;
    }
    void tooManyLinesPerOrderLineLeaveNoFile()
    {
        QFETCH(int, listings);
        QFETCH(int, linesOfOthers);
        QFETCH(bool, written);
        BuilderFixture fixture;
        QVERIFY(fixture.addCustomers(CustomerList(listings, {"C1", "PO-1"})));
        // One or two lines for C1, the rest for C2, which the customer table does not list; the
        // sum stays at two.
        OrderRows rows(2 - linesOfOthers, {{QStringLiteral("O_CUSTID"), QStringLiteral("C1")}});
        rows += OrderRows(linesOfOthers, {{QStringLiteral("O_CUSTID"), QStringLiteral("C2")}});
        QVERIFY(fixture.addOrders(rows));
        QCOMPARE(fixture.build(), written);
        if (written) {
            QCOMPARE(fixture.lines, (2 - linesOfOthers) * listings);
            return;
        }
        QCOMPARE(fixture.boxes.texts(),
                 QStringList{QStringLiteral("The order file %1 was not written: it would hold more than 200 lines for "
                                            "the 2 order lines of the handheld. The customer table lists a customer "
                                            "too many times. The orders stay on the handheld.")
                                 .arg(fixture.orderFile())});
        QCOMPARE(entriesOf(fixture.outPath), QStringList());
    }

    // Out of twice the order table's rows, rising, never past the end, and at the end once the
    // file is written, whatever share of the table it carries. Sorted on disk: first the rows
    // read, told while the table is read and sorted, then the lines written, told every 4096 lines,
    // never per line. Read in place: two for each line written, every 4096 lines.
    void reportsProgressThroughTheOrderTable_data()
    {
        // The reports expected for each way of reading, with the step of 4096 lines worked into
        // the numbers. In the sorted rows the list starts at the report that ends the reading.
        QTest::addColumn<CustomerList>("customers");
        QTest::addColumn<int>("carried");
        QTest::addColumn<int>("kept");
        QTest::addColumn<bool>("sorted");
        QTest::addColumn<Reports>("written"); // sorted: the reports from the table read on
        const CustomerList one{{"C1", "PO-1"}};
        const CustomerList withoutPurchaseOrder{{"C1", "PO-1"}, {"C2"}};
        const CustomerList twice{{"C1", "PO-1"}, {"C1", "PO-2"}};
        // Reading ends at 10000 of 20000. Each 4096 lines written then add 4096, giving 14096 and
        // 18192, and the end of the file brings 20000.
        QTest::newRow("sorted, every line carried")
            << one << 10000 << 0 << true << Reports{{10000, 20000}, {14096, 20000}, {18192, 20000}, {20000, 20000}};
        // The 6000 lines written pass the 4096 mark once, so 14096 is followed directly by the
        // final 20000; the 4000 lines kept back never show as a step.
        QTest::newRow("sorted, some lines kept on the handheld")
            << withoutPurchaseOrder << 6000 << 4000 << true << Reports{{10000, 20000}, {14096, 20000}, {20000, 20000}};
        // 5000 rows give a total of 10000, but 10000 lines are written. After 9096 the next step
        // would be 5000 + 8192 = 13192 and is held at 10000; the report at the end then repeats
        // that value.
        QTest::newRow("sorted, a customer listed twice")
            << twice << 5000 << 0 << true << Reports{{5000, 10000}, {9096, 10000}, {10000, 10000}, {10000, 10000}};
        // Two for each line written: 4096 lines make 8192 and 8192 lines make 16384, before the
        // final 20000.
        QTest::newRow("in place, every line carried")
            << one << 10000 << 0 << false << Reports{{0, 20000}, {8192, 20000}, {16384, 20000}, {20000, 20000}};
        QTest::newRow("in place, some lines kept on the handheld")
            << withoutPurchaseOrder << 6000 << 4000 << false << Reports{{0, 20000}, {8192, 20000}, {20000, 20000}};
        // The second step would be 2 * 8192 = 16384, past the total of 10000, so it is held there
        // and the closing report repeats it.
        QTest::newRow("in place, a customer listed twice")
            << twice << 5000 << 0 << false << Reports{{0, 10000}, {8192, 10000}, {10000, 10000}, {10000, 10000}};
    }
    void reportsProgressThroughTheOrderTable()
    {
        QFETCH(CustomerList, customers);
        QFETCH(int, carried);
        QFETCH(int, kept);
        QFETCH(bool, sorted);
        QFETCH(Reports, written);
        BuilderFixture fixture;
        fixture.wholeTableLimit = sorted ? 0 : OrderFileBuilder::kDefaultWholeTableLimit;
        QVERIFY(fixture.addCustomers(customers));
        OrderRows rows(carried, {{QStringLiteral("O_CUSTID"), QStringLiteral("C1")}});
        // The lines kept back belong to C2, which either has no purchase order or does not occur
        // at all when kept is 0.
        rows += OrderRows(kept, {{QStringLiteral("O_CUSTID"), QStringLiteral("C2")}});
        QVERIFY(fixture.addOrders(rows));
        QVERIFY2(fixture.build(), qPrintable(fixture.error));

        const qint64 tableRows = carried + kept;
        const Reports& told = fixture.progress;
        QVERIFY(!told.isEmpty());
        QCOMPARE(told.first(), (QPair<qint64, qint64>(0, 2 * tableRows)));
        // The total must stay the same in every report and the progress may not fall, though it
        // may repeat: a customer listed twice reports the end twice.
        for (qsizetype i = 0; i < told.size(); ++i) {
            QCOMPARE(told.at(i).second, 2 * tableRows);
            if (i > 0)
                QVERIFY(told.at(i).first >= told.at(i - 1).first);
        }
        // Read in place, the whole list is fixed and compared from the first report on. The sorted
        // way reports at points during the read that the test does not pin down; it asks for at
        // least one between the start and the last row.
        if (!sorted) {
            QCOMPARE(told, written);
            return;
        }
        // The bar moves while the table is read, before any line is written.
        const auto reading = std::find_if(
            told.begin(), told.end(), [&](const auto& report) { return report.first > 0 && report.first < tableRows; });
        QVERIFY(reading != told.end());
        // Finds the report that ends the read and compares everything from there. If it is
        // missing, the remaining list is empty and the comparison fails.
        const auto read = std::find(told.begin(), told.end(), QPair<qint64, qint64>(tableRows, 2 * tableRows));
        QCOMPARE(Reports(read, told.end()), written);
    }

    void noOrderLinesLogsAndLeavesNoFile()
    {
        BuilderFixture fixture;
        // C1 has a purchase order but no order lines, and C2 has a line but no purchase order, so
        // there are customers to go through and still nothing to write.
        QVERIFY(fixture.addCustomers({{"C1", "PO-1"}, {"C2"}}));
        QVERIFY(fixture.addOrders({{{QStringLiteral("O_CUSTID"), QStringLiteral("C2")}}}));
        const QString entry = fixture.log.entry();

        QVERIFY(!fixture.build());

        // Nothing to send is noted in the log alone: the entry grows by exactly this line and the
        // user sees no box, although build() returns false.
        QCOMPARE(fixture.log.entry(), entry + "There were no items to transfer in BuildOrderList2()\r\n");
        QCOMPARE(fixture.boxes.texts(), QStringList());
        QCOMPARE(entriesOf(fixture.outPath), QStringList());
    }

    void errorsAreShownAndLeaveNoPartialFile_data()
    {
        // fault names what the test breaks before the build; cause is a piece of text the error
        // must contain, compared without regard to case.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("cause");
        QTest::newRow("output folder missing") << "no output folder"
                                               << "orders";
        QTest::newRow("output folder is a file") << "output folder is a file"
                                                 << "orders";
        QTest::newRow("customer table missing") << "no customer table"
                                                << "customer.mdb";
        QTest::newRow("order table missing") << "no order table"
                                             << "order.mdb";
        QTest::newRow("order table without customer codes") << "no O_CUSTID"
                                                            << "O_CUSTID";
        // SQLite reports a damaged file as "database disk image is malformed", and the test looks
        // for the last word of that.
        QTest::newRow("order table damaged in its last pages") << "damaged"
                                                               << "malformed";
    }
    void errorsAreShownAndLeaveNoPartialFile()
    {
        QFETCH(QString, fault);
        QFETCH(QString, cause);
        BuilderFixture fixture;
        QVERIFY(fixture.addCustomers({{"C1", "PO-1"}, {"C2", "PO-2"}}));
        QVERIFY(fixture.addOrders({{{QStringLiteral("O_CUSTID"), QStringLiteral("C1")}}}));
        if (fault == "no output folder")
            QVERIFY(QDir(fixture.outPath).removeRecursively());
        // outPath ends in a separator, which chopped(1) takes off so that a plain file can stand
        // where the folder was.
        if (fault == "output folder is a file")
            QVERIFY(QDir(fixture.outPath).removeRecursively() &&
                    TestEnvironment::writeFile(fixture.outPath.chopped(1), "x"));
        if (fault == "no customer table")
            QVERIFY(QFile::remove(fixture.workPath + QStringLiteral("CUSTOMER.MDB")));
        if (fault == "no order table")
            QVERIFY(QFile::remove(fixture.workPath + QStringLiteral("ORDER.MDB")));
        if (fault == "damaged") {
            // The second customer's many lines fill the last pages of the file; spoil those.
            OrderRows lines;
            // 300 lines with 80 characters of description each make at least 24000 bytes, more
            // than the 4 * 4096 = 16384 bytes spoiled below. The start of the file, with SQLite's
            // header, therefore stays intact.
            for (int i = 0; i < 300; ++i)
                lines.append({{QStringLiteral("O_CUSTID"), QStringLiteral("C2")},
                              {QStringLiteral("O_DESCRIP1"), QString(40, QLatin1Char('x'))},
                              {QStringLiteral("O_DESCRIP2"), QString(40, QLatin1Char('y'))}});
            QVERIFY(fixture.addOrders(lines));
            QFile table(fixture.workPath + QStringLiteral("ORDER.MDB"));
            QVERIFY(table.open(QIODevice::ReadWrite));
            // Goes back four blocks of 4096 bytes, SQLite's default page size, from the end. The
            // write covers just these, so the file keeps its length.
            QVERIFY(table.seek(table.size() - 4 * 4096));
            QVERIFY(table.write(QByteArray(4 * 4096, '\xff')) == 4 * 4096);
        }
        if (fault == "no O_CUSTID") {
            // The table made by addOrders() has to go first, as creating a second SFTable in the
            // same file would fail.
            QVERIFY(QFile::remove(fixture.workPath + QStringLiteral("ORDER.MDB")));
            QVERIFY(fixture.makeOrderTable(QStringLiteral("O_PARTNUM TEXT, O_LOCATION TEXT")));
        }

        QVERIFY(!fixture.build());

        // The user sees one box, and its text is the same as errorString().
        QCOMPARE(fixture.boxes.texts(), QStringList{fixture.error});
        QVERIFY2(fixture.error.contains(cause, Qt::CaseInsensitive), qPrintable(fixture.error));
        QCOMPARE(fixture.boxes.shown().first().title, QString()); // the program's title
        // In two of the cases there is no folder left to list; the check that follows applies to
        // them as well.
        if (QFileInfo(fixture.outPath).isDir())
            QCOMPARE(entriesOf(fixture.outPath), QStringList());
        QVERIFY(!QFileInfo::exists(fixture.orderFile()));
    }

    // An order file that already exists may hold orders not yet imported, so the build has to fail
    // and leave its bytes alone. The folder listing at the end shows that the attempt leaves no
    // temporary file beside it.
    void neverReplacesAnOlderOrderFile()
    {
        BuilderFixture fixture;
        QVERIFY(fixture.addCustomers({{"C1", "PO-1"}}));
        QVERIFY(fixture.addOrders({{{QStringLiteral("O_CUSTID"), QStringLiteral("C1")}}}));
        QVERIFY(TestEnvironment::writeFile(fixture.orderFile(), "older orders\r\n"));

        QVERIFY(!fixture.build());

        QCOMPARE(TestEnvironment::readFile(fixture.orderFile()), QByteArray("older orders\r\n"));
        QCOMPARE(fixture.boxes.texts().size(), 1);
        QVERIFY2(fixture.error.contains(QStringLiteral("already exists")), qPrintable(fixture.error));
        QCOMPARE(entriesOf(fixture.outPath), QStringList{QStringLiteral("sales1-42.txt")});
    }

    void orderFilePathHasOneSeparator_data()
    {
        // Any number of separators at the end of the folder, none, one or two, has to give exactly
        // one before the name. For the root folder that one must survive, or the path would become
        // relative.
        QTest::addColumn<QString>("outPath");
        QTest::addColumn<qint32>("index");
        QTest::addColumn<QString>("expected");
        QTest::newRow("folder with separator") << "/srv/orders/" << 42 << "/srv/orders/sales1-42.txt";
        QTest::newRow("folder without separator") << "/srv/orders" << 42 << "/srv/orders/sales1-42.txt";
        QTest::newRow("folder with two separators") << "/srv/orders//" << 7 << "/srv/orders/sales1-7.txt";
        QTest::newRow("root") << "/" << 1 << "/sales1-1.txt";
        // The prefix ends in a dash and the number brings its minus sign, hence the two dashes.
        QTest::newRow("negative index") << "/srv/orders/" << -3 << "/srv/orders/sales1--3.txt";
    }
    void orderFilePathHasOneSeparator()
    {
        QFETCH(QString, outPath);
        QFETCH(qint32, index);
        QFETCH(QString, expected);
        QCOMPARE(OrderFileName::path(outPath, QStringLiteral("sales1-"), index), expected);
    }

    // The search starts at current + 1 and goes up past taken names. At the largest qint32 there
    // is no next index: adding one would overflow, and starting over at low numbers could meet
    // names already used.
    void nextFileIndexSkipsTakenNamesAndNeverWraps_data()
    {
        constexpr qint32 largest = std::numeric_limits<qint32>::max();
        QTest::addColumn<qint32>("current");
        QTest::addColumn<QList<qint32>>("taken");
        QTest::addColumn<bool>("hasNext");
        QTest::addColumn<qint32>("expected");
        QTest::newRow("following") << 41 << QList<qint32>{} << true << 42;
        QTest::newRow("from zero") << -1 << QList<qint32>{} << true << 0;
        // From 41 the indexes 42 and 43 are taken, so 44 is chosen; 45 is never reached.
        QTest::newRow("taken names skipped") << 41 << QList<qint32>{42, 43, 45} << true << 44;
        QTest::newRow("up to the largest") << largest - 1 << QList<qint32>{} << true << largest;
        QTest::newRow("at the largest") << largest << QList<qint32>{} << false << 0;
        // The one index left is taken, so the search must stop there without a result. The
        // expected 0 is a filler that the test does not compare when hasNext is false.
        QTest::newRow("largest taken") << largest - 1 << QList<qint32>{largest} << false << 0;
    }
    void nextFileIndexSkipsTakenNamesAndNeverWraps()
    {
        QFETCH(qint32, current);
        QFETCH(QList<qint32>, taken);
        QFETCH(bool, hasNext);
        QFETCH(qint32, expected);
        // The caller tells through the function it passes which indexes are taken, so the test
        // needs no files on disk.
        const std::optional<qint32> next =
            OrderFileIndex::next(current, [&](qint32 index) { return taken.contains(index); });
        QCOMPARE(next.has_value(), hasNext);
        // The value may be read only when there is one; dereferencing an empty optional is
        // undefined behaviour.
        if (hasNext)
            QCOMPARE(*next, expected);
    }
};

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestOrderFileBuilder)
#include "test_orderfilebuilder.moc"
