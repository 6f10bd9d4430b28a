/*
 * Runs PartsBuilder and CustomerBuilder against real SQLite table files and checks three results:
 * the rows stored, the lines logged and the files left behind. BuilderFixture sets up the folder,
 * writes an export, runs a builder and reads a table back, while runSql() reaches the same files
 * without going through the builders. Log lines pile up across the builds of one fixture, so tests
 * that build twice count from an offset, look at the last line or clear the entry. Several tests
 * build once more after a failure, to prove that it left nothing blocking the next run.
 */
#include "CustomerBuilder.h"
#include "FixedClock.h"
#include "PartsBuilder.h"
#include "SyncLog.h"
#include "TableFile.h"
#include "TableRefill.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Rows = QList<QStringList>;

namespace {

// Marks SQL null in the rows read back, since QVariant turns null and empty text into the same
// empty string.
const QString kNull = QStringLiteral("<null>");
const QByteArray kPartsHeader =
    "P_PARTNUM\tP_APARTNUM\tP_PARTNUM1\tP_DESCRIP1\tP_DESCRIP2\tP_UNTPRICE\tP_LOCATION\tP_MIN\tP_MAX\r\n";
const QByteArray kCustomerHeader = "CUSTID\tNAME\tADDRESS\tCITY\tSTATE\tZIP\tPHONE\tCONTACT\r\n";

// The added values are null strings, which QString compares as equal to empty ones. rows() shows
// SQL null as kNull, so an expected row padded here demands stored empty text in the missing
// columns.
QStringList padded(QStringList values, int count)
{
    while (values.size() < count)
        values.append(QString());
    return values;
}

// Runs a statement on a table file directly, bypassing the code under test.
bool runSql(const QString& path, const char* sql)
{
    // Without SQLITE_OPEN_CREATE a missing file is an error, which is why tests that need a new
    // table file write an empty one first; SQLite takes a file of zero bytes as an empty database.
    // No busy timeout is set, so a lock held elsewhere makes the statement fail at once.
    sqlite3* db = nullptr;
    const bool ok =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

QByteArray manyParts(int count)
{
    QByteArray lines;
    // VENDORPREF~ is exactly eleven characters, so each line also yields an alternate-parts row:
    // for i = 7 the key is VENDORPREF~ALT-7 and the part number PART-7. The single call to arg()
    // fills every %1 in the line.
    for (int i = 0; i < count; ++i)
        lines += QStringLiteral(
                     "VENDORPREF~PART-%1\tALT-%1\tK%1\tA description of part %1\tSecond line\t1.25\tBIN-%1\t1\t9\r\n")
                     .arg(i)
                     .toLatin1();
    return lines;
}

QByteArray manyCustomers(int count)
{
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += QStringLiteral("C%1\tCustomer %1 Supply\t%1 Main Street\tSpringfield\tIL\t62701\t555-0100\tPat\r\n")
                     .arg(i)
                     .toLatin1();
    return lines;
}

} // namespace

// An application folder with the installed table files and an exports folder beside it.
class BuilderFixture
{
public:
    // Both the live table and its definition under Empty are copied, so that a test can damage or
    // replace one and leave the other as installed.
    BuilderFixture() : log(env.file(QStringLiteral("app")), clock)
    {
        for (const char* name : {"PARTS.mdb", "ALT_PART.mdb", "CUSTOMER.mdb"}) {
            const QString file = QString::fromLatin1(name);
            QVERIFY(TestEnvironment::copyInstalledTable(file, table(file)));
            QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("Empty/") + file, table("Empty/" + file)));
        }
    }
    QString appDir() const { return env.file(QStringLiteral("app")); }
    QString table(const QString& name) const { return env.file(QStringLiteral("app/") + name); }
    QString partsExport() const { return env.file(QStringLiteral("exports/parts.txt")); }
    QString customerExport() const { return env.file(QStringLiteral("exports/customers.txt")); }

    // Returns false when the export cannot be written as well as when the build fails. A new
    // builder is made for each call, so what carries over from one build to the next is the files
    // and the log.
    bool buildParts(const QByteArray& lines, const QByteArray& header = kPartsHeader)
    {
        if (!TestEnvironment::writeFile(partsExport(), header + lines))
            return false;
        return PartsBuilder(appDir(), partsExport(), log).build();
    }
    bool buildCustomers(const QByteArray& lines, const QByteArray& header = kCustomerHeader)
    {
        if (!TestEnvironment::writeFile(customerExport(), header + lines))
            return false;
        return CustomerBuilder(appDir(), customerExport(), log).build();
    }
    QStringList logLines() const
    {
        // Splitting leaves an empty last element after the final line break, or as the sole
        // element when the entry is empty, so last() is valid in both cases.
        QStringList lines = log.entry().split(QStringLiteral("\r\n"));
        if (lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    Rows rows(const QString& name) const
    {
        TableFile file;
        // A table that cannot be opened becomes a single row with the error text, so that it
        // cannot pass for an empty table.
        if (!file.open(table(name)))
            return {{file.errorString()}};
        Rows result;
        auto query = file.query(QStringLiteral("select * from SFTable order by rowid"));
        while (query->next()) {
            QStringList row;
            for (int i = 0; i < query->columnCount(); ++i) {
                const QVariant value = query->value(i);
                row.append(value.isNull() ? kNull : value.toString());
            }
            result.append(row);
        }
        return result;
    }

    // The order of these members matters: log is constructed from env and clock, so both must be
    // declared above it.
    TestEnvironment env;
    FixedClock clock;
    SyncLog log;
};

class TestInventoryBuilders : public QObject
{
    Q_OBJECT

private slots:
    void partsExportLinesBecomeRows_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<Rows>("expected");
        QTest::newRow("nine values") << QByteArray("P1\tA1\tK1\tD1\tD2\t1.50\tL1\t2\t9\r\n")
                                     << Rows{{"P1", "A1", "K1", "D1", "D2", "1.50", "L1", "2", "9"}};
        QTest::newRow("three values, the rest empty")
            << QByteArray("P1\tA1\tK1\r\n") << Rows{padded({"P1", "A1", "K1"}, 9)};
        QTest::newRow("eleven values, the last two ignored") << QByteArray("1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\r\n")
                                                             << Rows{{"1", "2", "3", "4", "5", "6", "7", "8", "9"}};
        QTest::newRow("empty line is a record of empty values")
            << QByteArray("P1\r\n\r\nP2\r\n") << Rows{padded({"P1"}, 9), padded({}, 9), padded({"P2"}, 9)};
        QTest::newRow("spaces kept") << QByteArray(" P1 \t  A1\tK1  \r\n") << Rows{padded({" P1 ", "  A1", "K1  "}, 9)};
        // The limits come from the table definition: 40 characters for P_PARTNUM and 30 for
        // P_APARTNUM, so ten characters of each value are dropped without an error.
        QTest::newRow("values cut to the defined size")
            << (QByteArray(50, 'p') + '\t' + QByteArray(40, 'a') + "\tK1\r\n")
            << Rows{padded({QString(40, QLatin1Char('p')), QString(30, QLatin1Char('a')), "K1"}, 9)};
        QTest::newRow("no final line break") << QByteArray("P1\r\nP2") << Rows{padded({"P1"}, 9), padded({"P2"}, 9)};
        QTest::newRow("LF endings") << QByteArray("P1\tA1\nP2\tA2\n")
                                    << Rows{padded({"P1", "A1"}, 9), padded({"P2", "A2"}, 9)};
        QTest::newRow("empty last line before the final break")
            << QByteArray("P1\r\n\r\n") << Rows{padded({"P1"}, 9), padded({}, 9)};
        QTest::newRow("empty values between tabs") << QByteArray("\t\tK1\t\r\n") << Rows{padded({"", "", "K1"}, 9)};
        // The bytes are UTF-8 for ü and ß. The literal is broken before the e because a hex escape
        // takes in any hex digits that follow, and e is one.
        QTest::newRow("locale's encoding") << QByteArray("Gr\xc3\xbc\xc3\x9f"
                                                         "e\r\n")
                                           << Rows{padded({"Grüße"}, 9)};
    }
    void partsExportLinesBecomeRows()
    {
        QFETCH(QByteArray, lines);
        QFETCH(Rows, expected);
        BuilderFixture fixture;
        QVERIFY2(fixture.buildParts(lines), qPrintable(fixture.log.entry()));
        QCOMPARE(fixture.rows(QStringLiteral("PARTS.mdb")), expected);
    }

    void customerExportLinesBecomeRows_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<Rows>("expected");
        // The ninth column, the purchase order number, is the handheld's: it stays null.
        QTest::newRow("eight values") << QByteArray("C1\tAcme\tMain St 1\tSpringfield\tIL\t62701\t555-0100\tJo\r\n")
                                      << Rows{{"C1", "Acme", "Main St 1", "Springfield", "IL", "62701", "555-0100",
                                               "Jo", kNull}};
        QTest::newRow("five values") << QByteArray("C1\tAcme\tMain\tTown\tIL")
                                     << Rows{{"C1", "Acme", "Main", "Town", "IL", "", "", "", kNull}};
        QTest::newRow("ten values") << QByteArray("1\t2\t3\t4\t5\t6\t7\t8\t9\t10\n")
                                    << Rows{{"1", "2", "3", "4", "5", "6", "7", "8", kNull}};
        // An empty line is a customer of empty values, and the id is cut to its twelve characters,
        // CUSTOMER-ID-, without failing the build.
        QTest::newRow("empty line and a cut id")
            << QByteArray("\r\nCUSTOMER-ID-TOO-LONG\r\n")
            << Rows{{"", "", "", "", "", "", "", "", kNull}, {"CUSTOMER-ID-", "", "", "", "", "", "", "", kNull}};
    }
    void customerExportLinesBecomeRows()
    {
        QFETCH(QByteArray, lines);
        QFETCH(Rows, expected);
        BuilderFixture fixture;
        QVERIFY2(fixture.buildCustomers(lines), qPrintable(fixture.log.entry()));
        QCOMPARE(fixture.rows(QStringLiteral("CUSTOMER.mdb")), expected);
        QCOMPARE(fixture.logLines(), (QStringList{"Customer Text File Path: " + fixture.customerExport(),
                                                  "Building of Customers: Successful"}));
    }

    void alternatePartsFollowTheRule_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<Rows>("expected");
        // The first eleven characters of the part number are joined to the alternate number to
        // give the key, and what follows them goes into the second column. ACMEWIDGET~BOLT-10 with
        // XK-55 gives ACMEWIDGET~XK-55 and BOLT-10.
        QTest::newRow("tilde within the key prefix")
            << QByteArray("ACMEWIDGET~BOLT-10\tXK-55\t1\r\n") << Rows{{"ACMEWIDGET~XK-55", "BOLT-10"}};
        // From the dollar sign on, the part number is also appended to the key, while the second
        // column keeps that suffix as well.
        QTest::newRow("dollar suffix") << QByteArray("ACMEWIDGET~BOLT-10$B\tXK-55\t1\r\n")
                                       << Rows{{"ACMEWIDGET~XK-55$B", "BOLT-10$B"}};
        // AB~CD-12 has eight characters, so all of it goes into the key and nothing is left for
        // the second column.
        QTest::newRow("short part number") << QByteArray("AB~CD-12\tXK-55\t1\r\n") << Rows{{"AB~CD-12XK-55", ""}};
        // The tilde decides whether a part gets an alternate row; a dollar sign alone does not. A
        // build that yields no alternate rows still succeeds.
        QTest::newRow("no tilde") << QByteArray("BOLT-10\tXK-55\t1\r\nBOLT$10\tXK\t2\r\n") << Rows{};
        QTest::newRow("exactly eleven characters")
            << QByteArray("ACMEWIDGET~\tXK\t1\r\n") << Rows{{"ACMEWIDGET~XK", ""}};
        // The cut is by position, not at the tilde: ACMEWIDGETS fills the eleven characters, and
        // the tilde starts the remainder.
        QTest::newRow("tilde after the prefix")
            << QByteArray("ACMEWIDGETS~1\tXK\t1\r\n") << Rows{{"ACMEWIDGETSXK", "~1"}};
        // The suffix is searched for in the whole part number, so it can overlap the prefix. The
        // key is AB$C~DEFGHI, then X, then $C~DEFGHIJKL, and the remainder is JKL.
        QTest::newRow("dollar inside the prefix")
            << QByteArray("AB$C~DEFGHIJKL\tX\t1\r\n") << Rows{{"AB$C~DEFGHIX$C~DEFGHIJKL", "JKL"}};
        // The export lists K3 first, yet the row for K1 comes out first: the alternate-parts pass
        // takes the parts sorted, not in file order.
        QTest::newRow("in order of P_PARTNUM1, rows without tilde skipped")
            << QByteArray("CCCCCCCCCC~3\tC\tK3\r\nNOTILDE\tN\tK0\r\nAAAAAAAAAA~1\tA\tK1\r\nBBBBBBBBBB~2\tB\tK2\r\n")
            << Rows{{"AAAAAAAAAA~A", "1"}, {"BBBBBBBBBB~B", "2"}, {"CCCCCCCCCC~C", "3"}};
        // 11 characters of the part number, 30 of the alternate number, all 40 of the part number.
        const QByteArray longest = "$AAAAAAAAA~" + QByteArray(29, 'B');
        // A dollar sign in the first position makes the suffix the entire part number: 11 + 30 +
        // 40 gives 81 characters, which the installed column has to hold uncut.
        QTest::newRow("the longest key is kept whole")
            << (longest + '\t' + QByteArray(30, 'X') + "\t1\r\n")
            << Rows{{QString::fromLatin1(longest.left(11) + QByteArray(30, 'X') + longest),
                     QString(29, QLatin1Char('B'))}};
        QTest::newRow("duplicates give identical rows")
            << QByteArray("ACMEWIDGET~BOLT\tXK\t1\r\nACMEWIDGET~BOLT\tXK\t1\r\n")
            << Rows{{"ACMEWIDGET~XK", "BOLT"}, {"ACMEWIDGET~XK", "BOLT"}};
    }
    void alternatePartsFollowTheRule()
    {
        QFETCH(QByteArray, lines);
        QFETCH(Rows, expected);
        BuilderFixture fixture;
        // The old row proves that a successful build empties the alternate table before filling
        // it, even when no new row follows.
        QVERIFY(runSql(fixture.table(QStringLiteral("ALT_PART.mdb")), "INSERT INTO SFTable VALUES ('OLD', 'ROW')"));
        QVERIFY2(fixture.buildParts(lines), qPrintable(fixture.log.entry()));
        QCOMPARE(fixture.rows(QStringLiteral("ALT_PART.mdb")), expected);
    }

    void derivedValueTooLongForItsColumnFailsTheBuild()
    {
        BuilderFixture fixture;
        const QString definition = fixture.table(QStringLiteral("Empty/ALT_PART.mdb"));
        QVERIFY(QFile::remove(definition));
        // The zero-byte file becomes the narrower definition from which the build makes its table.
        // ACMEWIDGET~XK has 13 characters and fits in 20; ACMEWIDGET~ALTERNATE-77$B has 25 and
        // does not. Unlike export values, a derived key is refused and not cut.
        QVERIFY(TestEnvironment::writeFile(definition, QByteArray()));
        QVERIFY(runSql(definition, "CREATE TABLE SFTable (A_APARTNUM VARCHAR(20), A_PARTNUM VARCHAR(40))"));
        QVERIFY(!fixture.buildParts("ACMEWIDGET~BOLT\tXK\t1\r\nACMEWIDGET~BOLT-10$B\tALTERNATE-77\t2\r\n"));
        const QStringList lines = fixture.logLines();
        QCOMPARE(lines.size(), 7);
        QVERIFY2(lines.at(5).contains(QStringLiteral("\"ACMEWIDGET~ALTERNATE-77$B\"")) &&
                     lines.at(5).contains(QStringLiteral("A_APARTNUM")),
                 qPrintable(lines.at(5)));
        QCOMPARE(lines.at(6), QStringLiteral("Building of Parts: Failed"));
        // Nothing was cut: the rows before stay, the key that does not fit is not stored.
        QCOMPARE(fixture.rows(QStringLiteral("ALT_PART.mdb")), (Rows{{"ACMEWIDGET~XK", "BOLT"}}));
    }

    void successfulPartsBuildLogsEveryStep()
    {
        BuilderFixture fixture;
        QVERIFY(fixture.buildParts("ACMEWIDGET~BOLT\tXK\t1\r\n"));
        QCOMPARE(fixture.logLines(),
                 (QStringList{"Parts Text File Path: " + fixture.partsExport(), "Opened text file successfully",
                              "Opened table successfully", "Connection to Alt Table Successful",
                              "Opened Alt Recordset Successful", "Closed Tables in Build Parts",
                              "Closed Connections in Build Parts", "Building of Parts: Successful"}));
    }

    void exportWithOnlyItsHeader()
    {
        BuilderFixture fixture;
        QVERIFY(runSql(fixture.table(QStringLiteral("PARTS.mdb")), "INSERT INTO SFTable (P_PARTNUM) VALUES ('OLD')"));
        QVERIFY(runSql(fixture.table(QStringLiteral("ALT_PART.mdb")), "INSERT INTO SFTable VALUES ('OLD', 'ROW')"));
        // An export without records counts as a failed parts build although its header is in
        // order. Both tables are emptied by then, so the old rows do not come back.
        QVERIFY(!fixture.buildParts(QByteArray()));
        const QStringList lines = fixture.logLines();
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.mid(0, 5),
                 (QStringList{"Parts Text File Path: " + fixture.partsExport(), "Opened text file successfully",
                              "Opened table successfully", "Connection to Alt Table Successful",
                              "Opened Alt Recordset Successful"}));
        QVERIFY2(lines.at(5).contains(QStringLiteral("no rows")), qPrintable(lines.at(5)));
        QCOMPARE(lines.at(6), QStringLiteral("Building of Parts: Failed"));
        QCOMPARE(fixture.rows(QStringLiteral("PARTS.mdb")), Rows{});
        QCOMPARE(fixture.rows(QStringLiteral("ALT_PART.mdb")), Rows{});

        // A header without its line break is no export: the records may all be in that one line.
        QVERIFY(!fixture.buildCustomers(QByteArray(), "CUSTID\tNAME"));
        QCOMPARE(fixture.logLines().mid(7),
                 (QStringList{"Customer Text File Path: " + fixture.customerExport(),
                              "Reading the export file failed: no line end in " + fixture.customerExport(),
                              "Building of Customers: Failed"}));
    }

    void missingExportEmptiesTheTableAndFails()
    {
        BuilderFixture fixture;
        QVERIFY(runSql(fixture.table(QStringLiteral("PARTS.mdb")), "INSERT INTO SFTable (P_PARTNUM) VALUES ('OLD')"));
        QVERIFY(runSql(fixture.table(QStringLiteral("ALT_PART.mdb")), "INSERT INTO SFTable VALUES ('OLD', 'ROW')"));
        QVERIFY(runSql(fixture.table(QStringLiteral("CUSTOMER.mdb")), "INSERT INTO SFTable (C_CUSTID) VALUES ('OLD')"));
        // The builders are called directly because the fixture's helpers would write the export
        // first.
        QVERIFY(!PartsBuilder(fixture.appDir(), fixture.partsExport(), fixture.log).build());
        QVERIFY(!CustomerBuilder(fixture.appDir(), fixture.customerExport(), fixture.log).build());

        const QStringList lines = fixture.logLines();
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines.at(0), "Parts Text File Path: " + fixture.partsExport());
        QVERIFY2(lines.at(1).contains(fixture.partsExport()), qPrintable(lines.at(1)));
        QCOMPARE(lines.at(2), QStringLiteral("Building of Parts: Failed"));
        QCOMPARE(lines.at(3), "Customer Text File Path: " + fixture.customerExport());
        QVERIFY2(lines.at(4).contains(fixture.customerExport()), qPrintable(lines.at(4)));
        QCOMPARE(lines.at(5), QStringLiteral("Building of Customers: Failed"));
        // The old rows are gone: a missing export leaves the table empty instead of keeping the
        // previous list.
        QCOMPARE(fixture.rows(QStringLiteral("PARTS.mdb")), Rows{});
        QCOMPARE(fixture.rows(QStringLiteral("CUSTOMER.mdb")), Rows{});
        // The build stopped before the alternate-parts pass.
        QCOMPARE(fixture.rows(QStringLiteral("ALT_PART.mdb")), (Rows{{"OLD", "ROW"}}));
    }

    void exportNameMatchesWithoutRegardToCase()
    {
        BuilderFixture fixture;
        // The file is written as PARTS.TXT while the builder is given parts.txt, which on a
        // case-sensitive file system is another name.
        QVERIFY(TestEnvironment::writeFile(fixture.env.file(QStringLiteral("exports/PARTS.TXT")),
                                           kPartsHeader + "P1~XXXXXXXXXXX\tA\t1\r\n"));
        QVERIFY2(PartsBuilder(fixture.appDir(), fixture.partsExport(), fixture.log).build(),
                 qPrintable(fixture.log.entry()));
        QCOMPARE(fixture.rows(QStringLiteral("PARTS.mdb")).size(), 1);
    }

    // Another program holds a table of the parts build: the build fails where it meets that table,
    // keeps what it did before, leaves nothing held, and the next build works.
    void aLockedTableFailsTheBuildWhereItIsMet_data()
    {
        QTest::addColumn<QString>("locked");
        // The log lines before the one naming the table; {export}: the export.
        QTest::addColumn<QStringList>("logBefore");
        QTest::addColumn<QStringList>("partsKept"); // P_PARTNUM of each row
        // The parts table is met before the export path is logged, so no line precedes the error
        // and the old row survives. When the alternate table is locked, the parts have been stored
        // already and both new rows stay.
        QTest::newRow("parts table: before any other line") << "PARTS.mdb" << QStringList{} << QStringList{"OLD"};
        QTest::newRow("alternate-parts table: half-way")
            << "ALT_PART.mdb"
            << QStringList{"Parts Text File Path: {export}", "Opened text file successfully",
                           "Opened table successfully"}
            << QStringList{"ACMEWIDGET~BOLT", "P2"};
    }
    void aLockedTableFailsTheBuildWhereItIsMet()
    {
        QFETCH(QString, locked);
        QFETCH(QStringList, logBefore);
        QFETCH(QStringList, partsKept);
        BuilderFixture fixture;
        QVERIFY(runSql(fixture.table(QStringLiteral("PARTS.mdb")), "INSERT INTO SFTable (P_PARTNUM) VALUES ('OLD')"));
        sqlite3* holder = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(fixture.table(locked)).constData(), &holder), SQLITE_OK);
        // In SQLite's default journal mode an exclusive transaction keeps other connections from
        // reading and writing the file until it ends, as another program in the middle of a write
        // would.
        QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        QVERIFY(!fixture.buildParts("ACMEWIDGET~BOLT\tXK\t1\r\nP2\tA2\t2\r\n"));
        // The lock has to go before rows() reads the tables and before runSql() asks for its own
        // exclusive transaction.
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
        QStringList lines = fixture.logLines();
        // The two extra lines are the error and the result; they are taken off the end so that the
        // rest can be compared with logBefore.
        QCOMPARE(lines.size(), logBefore.size() + 2);
        QCOMPARE(lines.takeLast(), QStringLiteral("Building of Parts: Failed"));
        const QString error = lines.takeLast();
        QVERIFY2(error.contains(locked), qPrintable(error));
        QCOMPARE(lines, logBefore.replaceInStrings(QStringLiteral("{export}"), fixture.partsExport()));
        QStringList parts;
        for (const QStringList& row : fixture.rows(QStringLiteral("PARTS.mdb")))
            parts.append(row.at(0));
        QCOMPARE(parts, partsKept);
        // Nothing still holds either file: another connection can take each exclusively.
        QVERIFY(runSql(fixture.table(QStringLiteral("PARTS.mdb")), "BEGIN EXCLUSIVE; COMMIT;"));
        QVERIFY(runSql(fixture.table(QStringLiteral("ALT_PART.mdb")), "BEGIN EXCLUSIVE; COMMIT;"));

        QVERIFY2(fixture.buildParts("ACMEWIDGET~BOLT\tXK\t1\r\n"), qPrintable(fixture.log.entry()));
        QCOMPARE(fixture.rows(QStringLiteral("ALT_PART.mdb")), (Rows{{"ACMEWIDGET~XK", "BOLT"}}));
        QCOMPARE(fixture.logLines().last(), QStringLiteral("Building of Parts: Successful"));
    }

    void refusedValueKeepsTheRowsBeforeIt()
    {
        BuilderFixture fixture;
        // A customer table installed with a fourth column that takes whole numbers only.
        const QString definition = fixture.table(QStringLiteral("Empty/CUSTOMER.mdb"));
        QVERIFY(QFile::remove(definition));
        QVERIFY(TestEnvironment::writeFile(definition, QByteArray()));
        // The column's INTEGER affinity turns the text 1 into a number, which passes the check,
        // whereas the word many stays text and is refused.
        QVERIFY(runSql(definition,
                       "CREATE TABLE SFTable (C_CUSTID VARCHAR(12), C_CUSTNAME VARCHAR(40), C_ADDRESS VARCHAR(40),"
                       " C_COUNT INTEGER CHECK (typeof(C_COUNT) = 'integer'), C_STATE VARCHAR(20),"
                       " C_ZIP VARCHAR(10), C_PHONE VARCHAR(20), C_CONTACT VARCHAR(30));"));
        QVERIFY(runSql(fixture.table(QStringLiteral("CUSTOMER.mdb")), "INSERT INTO SFTable (C_CUSTID) VALUES ('OLD')"));
        QVERIFY(!fixture.buildCustomers("C1\tA\tB\t1\r\nC2\tA\tB\tmany\r\nC3\tA\tB\t3\r\n"));
        const QStringList lines = fixture.logLines();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(2), QStringLiteral("Building of Customers: Failed"));
        const Rows rows = fixture.rows(QStringLiteral("CUSTOMER.mdb"));
        // C1 was stored before the refusal and stays. C3 comes after it and is not stored, and OLD
        // went when the build emptied the table.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).at(0), QStringLiteral("C1"));

        QVERIFY2(fixture.buildCustomers("C4\tA\tB\t4\r\n"), qPrintable(fixture.log.entry()));
        // One row, not two: the next build clears what the failed one kept.
        QCOMPARE(fixture.rows(QStringLiteral("CUSTOMER.mdb")).size(), 1);
    }

    void overlongLineFailsTheReadCleanly_data()
    {
        // Two MiB is twice the limit of 1048576 bytes for one line.
        const QByteArray overlong(2 * 1024 * 1024, 'x');
        QTest::addColumn<bool>("parts");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<int>("lineNumber");
        QTest::addColumn<Rows>("rowsKept");
        QTest::newRow("parts, a record among others")
            << true << kPartsHeader << ("P1\r\n" + overlong + "\r\nP3\r\n") << 3 << Rows{padded({"P1"}, 9)};
        QTest::newRow("customers, a file without any line break") << false << overlong << QByteArray() << 1 << Rows{};
    }
    void overlongLineFailsTheReadCleanly()
    {
        QFETCH(bool, parts);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, lines);
        QFETCH(int, lineNumber);
        QFETCH(Rows, rowsKept);
        BuilderFixture fixture;
        const QString table = parts ? QStringLiteral("PARTS.mdb") : QStringLiteral("CUSTOMER.mdb");
        QVERIFY(!(parts ? fixture.buildParts(lines, header) : fixture.buildCustomers(lines, header)));
        const QStringList log = fixture.logLines();
        QVERIFY(log.size() >= 2);
        // The error stands just before the result line; it is found from the end because the
        // number of lines ahead of it is left open here.
        const QString error = log.at(log.size() - 2);
        QVERIFY2(error.contains(parts ? fixture.partsExport() : fixture.customerExport()), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("line %1 is longer than 1048576 bytes").arg(lineNumber)),
                 qPrintable(error));
        QCOMPARE(log.last(),
                 parts ? QStringLiteral("Building of Parts: Failed") : QStringLiteral("Building of Customers: Failed"));
        QCOMPARE(fixture.rows(table), rowsKept);
        // Nothing still holds the table file.
        QVERIFY(runSql(fixture.table(table), "BEGIN EXCLUSIVE; COMMIT;"));

        QVERIFY2(parts ? fixture.buildParts("P9\r\n") : fixture.buildCustomers("C9\r\n"),
                 qPrintable(fixture.log.entry()));
        QCOMPARE(fixture.rows(table).size(), 1);
        QCOMPARE(fixture.rows(table).at(0).at(0), parts ? QStringLiteral("P9") : QStringLiteral("C9"));
    }

    void invalidBytesAreStoredAsWellAsPossible()
    {
        BuilderFixture fixture;
        // Bytes that are no text in the locale's encoding, one broken sequence right at a line's end.
        QVERIFY2(fixture.buildCustomers("C\xff\xfe"
                                        "1\tA\xc3\r\nC2\tB\r\n\x80\r\n"),
                 qPrintable(fixture.log.entry()));
        const Rows rows = fixture.rows(QStringLiteral("CUSTOMER.mdb"));
        QCOMPARE(rows.size(), 3);
        const QChar replacement(QChar::ReplacementCharacter);
        // How many replacement characters the two bad bytes give is left open; the good characters
        // around them must survive.
        QVERIFY(rows.at(0).at(0).startsWith(QLatin1Char('C')) && rows.at(0).at(0).endsWith(QLatin1Char('1')));
        QVERIFY(rows.at(0).at(0).contains(replacement));
        // In UTF-8 the byte C3 starts a two-byte character, and here the line break follows it.
        // The break must still be seen, and the lone byte becomes one replacement character.
        QCOMPARE(rows.at(0).at(1), QString(QStringLiteral("A")) + replacement);
        QCOMPARE(rows.at(1).mid(0, 2), (QStringList{"C2", "B"}));
        QCOMPARE(rows.at(2).at(0), QString(replacement));
    }

    void tablesAreOnlyAsLargeAsTheirRows()
    {
        // Yesterday's large lists, then today's short ones: the files must shrink to what a build
        // of the short lists alone gives.
        BuilderFixture grown;
        QVERIFY(grown.buildParts(manyParts(20000)));
        QVERIFY(grown.buildCustomers(manyCustomers(20000)));
        const qint64 largeParts = QFileInfo(grown.table(QStringLiteral("PARTS.mdb"))).size();
        QVERIFY(grown.buildParts(manyParts(5)));
        QVERIFY(grown.buildCustomers(manyCustomers(5)));
        BuilderFixture fresh;
        QVERIFY(fresh.buildParts(manyParts(5)));
        QVERIFY(fresh.buildCustomers(manyCustomers(5)));
        for (const char* name : {"PARTS.mdb", "ALT_PART.mdb", "CUSTOMER.mdb"}) {
            const QString table = QString::fromLatin1(name);
            // Equal sizes show that no pages of the 20000-row build are kept as free space, which
            // deleting rows in SQLite would by default leave in the file.
            QCOMPARE(QFileInfo(grown.table(table)).size(), QFileInfo(fresh.table(table)).size());
            QCOMPARE(grown.rows(table), fresh.rows(table));
        }
        // The factor of 20 makes sure the first build really was large, so that the equal sizes
        // above mean something.
        QVERIFY(QFileInfo(grown.table(QStringLiteral("PARTS.mdb"))).size() * 20 < largeParts);
        // Nothing is left beside the tables.
        QCOMPARE(QDir(grown.appDir()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"ALT_PART.mdb", "CUSTOMER.mdb", "PARTS.mdb"}));
    }

    void builtTablesKeepTheInstalledDefinition()
    {
        // Built with the indexes set aside; they must be back, also in what a failed build leaves.
        BuilderFixture fixture;
        // Lists tables and indexes with the SQL that created them, sorted by name, so that the
        // order in which a build makes them again does not count. An open error is returned as the
        // list.
        const auto definition = [](const QString& path) {
            TableFile file;
            if (!file.open(path))
                return QStringList{file.errorString()};
            QStringList sql;
            auto rows = file.query(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name"));
            while (rows->next())
                sql << rows->value(0).toString() + ' ' + rows->value(1).toString() + ' ' + rows->value(2).toString();
            return sql;
        };
        QVERIFY(fixture.buildParts(manyParts(50)));
        QVERIFY(fixture.buildCustomers(manyCustomers(50)));
        // An export that does not exist makes this build fail, so CUSTOMER.mdb is compared in the
        // state a failed build leaves.
        QVERIFY(!CustomerBuilder(fixture.appDir(), fixture.env.file(QStringLiteral("none.txt")), fixture.log).build());
        for (const char* name : {"PARTS.mdb", "ALT_PART.mdb", "CUSTOMER.mdb"}) {
            const QString table = QString::fromLatin1(name);
            QCOMPARE(definition(fixture.table(table)), definition(fixture.table("Empty/" + table)));
        }
        // Two definitions that both lacked the index would compare equal, so its presence is
        // checked by name.
        QVERIFY(definition(fixture.table(QStringLiteral("PARTS.mdb"))).join(' ').contains("SFTable_P_PARTNUM1"));
        QCOMPARE(fixture.rows(QStringLiteral("PARTS.mdb")).size(), 50);
    }

    void indexesOfALargeBuildOutlastTheStepLimit()
    {
        // The limit on one step guards against files from outside. The indexes made from a build's
        // own rows take as long as the rows ask (10,000,000 parts take more than the 30 s default):
        // with a limit that stops any step past its first look at the clock, the indexes still come back.
        BuilderFixture fixture;
        TableRefill refill;
        // The refill goes in a fixed order: empty the table, open it for adding, set the nine
        // columns and call update() for each row, then closeTable() and at last closeFile().
        QVERIFY(refill.openAndEmpty(fixture.appDir(), QStringLiteral("PARTS.mdb")));
        QVERIFY(refill.openForAdding());
        const int rows = 20000;
        for (int i = 0; i < rows; ++i) {
            const QString part = QString::number(i);
            for (int column = 0; column < 9; ++column)
                QVERIFY(refill.rows().setText(column, part));
            QVERIFY2(refill.rows().update(), qPrintable(refill.rows().errorString()));
        }
        // The limit is set only after the last row, so that the inserts run under the usual one
        // and closeTable(), which makes the indexes again, meets the limit of zero.
        refill.file().setTimeLimitMs(0);
        QVERIFY2(refill.closeTable(), qPrintable(refill.errorString()));
        QCOMPARE(refill.file().timeLimitMs(), 0); // outside the index pass the limit holds again
        QVERIFY2(refill.closeFile(), qPrintable(refill.errorString()));
        QCOMPARE(fixture.rows(QStringLiteral("PARTS.mdb")).size(), rows);
    }

    void unusableTableIsMadeAnew_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("damage");
        for (const char* table : {"PARTS.mdb", "ALT_PART.mdb", "CUSTOMER.mdb"}) {
            for (const char* damage : {"random bytes", "empty file", "no SFTable", "missing"})
                QTest::addRow("%s, %s", table, damage) << QString::fromLatin1(table) << QString::fromLatin1(damage);
        }
    }
    void unusableTableIsMadeAnew()
    {
        QFETCH(QString, table);
        QFETCH(QString, damage);
        BuilderFixture fixture;
        const QString path = fixture.table(table);
        QVERIFY(QFile::remove(path));
        // For "missing" no branch applies: the file has been removed above and stays away.
        if (damage == "random bytes") {
            QByteArray bytes(8192, '\0');
            // A fixed formula keeps the content the same in each run. It starts with the bytes 13
            // and 151, while an SQLite database with content starts with the text SQLite format 3.
            for (int i = 0; i < bytes.size(); ++i)
                bytes[i] = char((i * 7919 + 13) % 251);
            QVERIFY(TestEnvironment::writeFile(path, bytes));
        } else if (damage == "empty file") {
            QVERIFY(TestEnvironment::writeFile(path, QByteArray()));
        } else if (damage == "no SFTable") {
            QVERIFY(TestEnvironment::writeFile(path, QByteArray()));
            // This is a valid SQLite file that opens without error; that it is unusable shows only
            // when SFTable is looked for.
            QVERIFY(runSql(path, "CREATE TABLE Other (x)"));
        }
        QVERIFY2(fixture.buildParts("ACMEWIDGET~BOLT\tXK\t1\r\n"), qPrintable(fixture.log.entry()));
        QVERIFY2(fixture.buildCustomers("C1\tAcme\r\n"), qPrintable(fixture.log.entry()));
        QCOMPARE(fixture.rows(QStringLiteral("PARTS.mdb")), Rows{padded({"ACMEWIDGET~BOLT", "XK", "1"}, 9)});
        QCOMPARE(fixture.rows(QStringLiteral("ALT_PART.mdb")), (Rows{{"ACMEWIDGET~XK", "BOLT"}}));
        QCOMPARE(fixture.rows(QStringLiteral("CUSTOMER.mdb")), (Rows{{"C1", "Acme", "", "", "", "", "", "", kNull}}));
    }

    void unusableInstalledDefinitionFailsAndKeepsTheTable_data()
    {
        QTest::addColumn<QByteArray>("definition"); // empty: none
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("random bytes") << QByteArray(4096, '\x5a');
    }
    void unusableInstalledDefinitionFailsAndKeepsTheTable()
    {
        QFETCH(QByteArray, definition);
        BuilderFixture fixture;
        QVERIFY(runSql(fixture.table(QStringLiteral("PARTS.mdb")), "INSERT INTO SFTable (P_PARTNUM) VALUES ('OLD')"));
        QVERIFY(runSql(fixture.table(QStringLiteral("CUSTOMER.mdb")), "INSERT INTO SFTable (C_CUSTID) VALUES ('OLD')"));
        for (const char* name : {"Empty/PARTS.mdb", "Empty/CUSTOMER.mdb"}) {
            const QString path = fixture.table(QString::fromLatin1(name));
            QVERIFY(QFile::remove(path));
            if (!definition.isEmpty())
                QVERIFY(TestEnvironment::writeFile(path, definition));
        }
        QVERIFY(!fixture.buildParts("P1\r\n"));
        QVERIFY(!fixture.buildCustomers("C1\r\n"));
        const QStringList lines = fixture.logLines();
        // Two lines per build: the definition is found unusable before the export path is logged,
        // so the error comes first.
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines.at(0).contains(QStringLiteral("Empty/PARTS.mdb")), qPrintable(lines.at(0)));
        QCOMPARE(lines.at(1), QStringLiteral("Building of Parts: Failed"));
        QVERIFY2(lines.at(2).contains(QStringLiteral("Empty/CUSTOMER.mdb")), qPrintable(lines.at(2)));
        QCOMPARE(lines.at(3), QStringLiteral("Building of Customers: Failed"));
        // Here the old rows are kept, whereas a missing export empties the table.
        QCOMPARE(fixture.rows(QStringLiteral("PARTS.mdb")).at(0).at(0), QStringLiteral("OLD"));
        QCOMPARE(fixture.rows(QStringLiteral("CUSTOMER.mdb")).at(0).at(0), QStringLiteral("OLD"));
    }

    void crashedBuildLeavesTheOldTablesWhole()
    {
        BuilderFixture fixture;
        QVERIFY(fixture.buildParts(manyParts(100)));
        const QByteArray oldParts = TestEnvironment::readFile(fixture.table(QStringLiteral("PARTS.mdb")));
        const QByteArray oldAlternates = TestEnvironment::readFile(fixture.table(QStringLiteral("ALT_PART.mdb")));
        // The builder dies once it has read the first piece of a long export: surely half-way.
        QVERIFY(TestEnvironment::writeFile(fixture.partsExport(), kPartsHeader + manyParts(20000)));
        // The child works on its own copy of the fixture, so its log lines do not reach the
        // parent; the files on disk are shared.
        const pid_t builder = fork();
        QVERIFY(builder >= 0);
        if (builder == 0) {
            PartsBuilder halfWay(fixture.appDir(), fixture.partsExport(), fixture.log);
            halfWay.setProgress([](qint64 read, qint64) {
                // SIGKILL cannot be caught and lets no destructor or cleanup run, so the files
                // stay as they were at that moment.
                if (read > 0)
                    raise(SIGKILL);
            });
            halfWay.build();
            // Reached only if the build ended without being killed. _exit() keeps the child from
            // running the fixture's destructor and the rest of the test, and the WIFSIGNALED check
            // below then fails.
            _exit(0);
        }
        int status = 0;
        QCOMPARE(waitpid(builder, &status, 0), builder);
        QVERIFY(WIFSIGNALED(status));
        // Equality byte for byte shows that nothing of the unfinished build reached the tables in
        // use.
        QCOMPARE(TestEnvironment::readFile(fixture.table(QStringLiteral("PARTS.mdb"))), oldParts);
        QCOMPARE(TestEnvironment::readFile(fixture.table(QStringLiteral("ALT_PART.mdb"))), oldAlternates);

        QVERIFY2(fixture.buildParts(manyParts(3)), qPrintable(fixture.log.entry()));
        QCOMPARE(fixture.rows(QStringLiteral("PARTS.mdb")).size(), 3);
        QCOMPARE(QDir(fixture.appDir()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"ALT_PART.mdb", "CUSTOMER.mdb", "PARTS.mdb"}));
    }

    void exportWithoutLineEndFailsTheBuild()
    {
        BuilderFixture fixture;
        QVERIFY(fixture.buildCustomers("C1\tAcme\r\n"));
        // Drops the lines of the successful build, so that those read below belong to the failing
        // one.
        fixture.log.clearEntry();
        // Customers kept apart by a record-separator byte: one line without its end.
        QVERIFY(!fixture.buildCustomers("", "ID\tNAME\x1e"
                                            "C1\tAcme\x1e"
                                            "C2\tBolt"));
        const QStringList lines = fixture.logLines();
        QVERIFY2(lines.join('\n').contains(QStringLiteral("no line end in ") + fixture.customerExport()),
                 qPrintable(fixture.log.entry()));
        QCOMPARE(lines.last(), QStringLiteral("Building of Customers: Failed"));
    }

    void builtTablesArePrivateAndLeaveNoStaleJournal()
    {
        BuilderFixture fixture;
        // With this mask a file made with the usual mode would be 0644, so the 0600 expected below
        // has to come from the builder.
        const mode_t oldMask = umask(022);
        // Left beside the old table by a program that died: SQLite would play them into the new one.
        for (const char* leftover : {"PARTS.mdb-journal", "PARTS.mdb-wal", "CUSTOMER.mdb-journal"})
            QVERIFY(TestEnvironment::writeFile(fixture.table(QString::fromLatin1(leftover)), QByteArray(512, 'x')));
        // The result is kept and checked after the mask is restored: the mask belongs to the whole
        // process, and a failed check returns from the function at once.
        const bool built = fixture.buildParts(manyParts(3)) && fixture.buildCustomers("C1\tAcme\r\n");
        umask(oldMask);
        QVERIFY2(built, qPrintable(fixture.log.entry()));
        QCOMPARE(QDir(fixture.appDir()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"ALT_PART.mdb", "CUSTOMER.mdb", "PARTS.mdb"}));
        for (const char* table : {"ALT_PART.mdb", "CUSTOMER.mdb", "PARTS.mdb"}) {
            struct stat status = {};
            QCOMPARE(::stat(QFile::encodeName(fixture.table(QString::fromLatin1(table))).constData(), &status), 0);
            QCOMPARE(status.st_mode & 0777, mode_t(0600));
        }
        QCOMPARE(fixture.rows(QStringLiteral("PARTS.mdb")).size(), 3);
    }

    void emptyExportFileHasNoHeader()
    {
        BuilderFixture fixture;
        QVERIFY(!fixture.buildCustomers(QByteArray(), QByteArray()));
        // Index 0 is the path line, so the cause comes second. A file of zero bytes gets a cause
        // of its own, apart from the one for a header without its line end.
        QVERIFY2(fixture.logLines().at(1).contains(QStringLiteral("empty")), qPrintable(fixture.log.entry()));
    }
};

QTEST_GUILESS_MAIN(TestInventoryBuilders)
#include "test_inventory_builders.moc"
