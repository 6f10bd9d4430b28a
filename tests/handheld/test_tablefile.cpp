/*
 * Exercises TableFile, which opens an SQLite file holding a table named SFTable. Rows go in
 * through appender(), come back through query(), and are removed with execute(); isTableFile()
 * checks a file without opening it as a TableFile. Tests that write work on a file in their own
 * TestEnvironment, while two others read the installed tables in place. Where a file must be
 * locked, crafted or overfilled, the test uses the sqlite3 calls directly, because TableFile would
 * not produce such a state.
 */
#include "TableFile.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <sqlite3.h>

class TestTableFile : public QObject
{
    Q_OBJECT

private slots:
    // The exists column is needed because a missing file and an empty one have the same content
    // here.
    void openingFailsWithoutCreatingAnything_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing file") << QByteArray() << false;
        QTest::newRow("text file") << QByteArray("C1\tAcme\r\n") << true;
        // SQLite takes a file of zero bytes for a valid, empty database, so this row has to fail
        // for want of SFTable and not for a bad format.
        QTest::newRow("empty file") << QByteArray() << true;
    }
    void openingFailsWithoutCreatingAnything()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        TestEnvironment env;
        const QString path = env.file(QStringLiteral("CUSTOMER.mdb"));
        if (exists)
            QVERIFY(TestEnvironment::writeFile(path, content));
        TableFile table;
        QVERIFY(!table.open(path));
        QVERIFY2(table.errorString().contains(QStringLiteral("CUSTOMER.mdb")), qPrintable(table.errorString()));
        // SQLite creates a missing database when it is opened in its default mode, and this check
        // catches that. The content must be as it was, too.
        QCOMPARE(QFile::exists(path), exists);
        QCOMPARE(TestEnvironment::readFile(path), content);
    }

    void openingADatabaseWithoutSFTableFails()
    {
        TestEnvironment env;
        const QString path = env.file(QStringLiteral("other.mdb"));
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        // The file is a proper database, so the refusal has to come from looking for SFTable,
        // which the message must name.
        sqlite3_exec(db, "CREATE TABLE Other (x TEXT)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        TableFile table;
        QVERIFY(!table.open(path));
        QVERIFY(table.errorString().contains(QStringLiteral("SFTable")));
    }

    void openingALockedFileFails()
    {
        TestEnvironment env;
        const QString path = env.file(QStringLiteral("ORDER.MDB"));
        QVERIFY(TestEnvironment::makeTable(QStringLiteral("ORDER"), path));
        sqlite3* holder = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &holder);
        // An exclusive transaction keeps other connections from reading a database that uses a
        // rollback journal, so open() cannot get at the schema.
        QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        TableFile table;
        QVERIFY(!table.open(path));
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
        // The same object is used again: a failed open() must leave it able to open the file once
        // the lock is gone.
        QVERIFY2(table.open(path), qPrintable(table.errorString()));
    }

    void namesResolveWithoutRegardToCase()
    {
        TestEnvironment env;
        QVERIFY(TestEnvironment::makeTable(QStringLiteral("CUSTOMER"), env.file(QStringLiteral("CUSTOMER.mdb"))));
        for (const char* spelling : {"CUSTOMER.MDB", "customer.mdb", "CUSTOMER.mdb"}) {
            TableFile table;
            QVERIFY2(table.open(env.file(QString::fromLatin1(spelling))), spelling);
            // path() gives the name as it stands on disk, not the spelling that was asked for.
            QCOMPARE(table.path(), env.file(QStringLiteral("CUSTOMER.mdb")));
        }
        // A spelling that was not resolved could have made a second file beside the first on a
        // file system that tells case apart.
        QCOMPARE(QDir(env.path()).entryList(QDir::Files), QStringList{QStringLiteral("CUSTOMER.mdb")});
    }

    void columnsInTableOrderWithDefinedSizes()
    {
        TestEnvironment env;
        const QString path = env.file(QStringLiteral("CUSTOMER.mdb"));
        QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("CUSTOMER.mdb"), path));
        TableFile table;
        QVERIFY(table.open(path));
        QCOMPARE(table.columns().size(), 9);
        QCOMPARE(table.columns().at(0).name, QStringLiteral("C_CUSTID"));
        QCOMPARE(table.columns().at(0).definedSize, 12);
        QCOMPARE(table.columns().at(8).name, QStringLiteral("C_CUSTPO"));
        // Column names are looked up without regard to case, as file names are.
        QCOMPARE(table.columnIndex(QStringLiteral("c_custpo")), 8);
    }

    void addedRowsAreCutToSizeAndUnsetColumnsStayNull_data()
    {
        QTest::addColumn<bool>("asText"); // setText(), as bulk fills use, or setValue()
        QTest::newRow("values") << false;
        QTest::newRow("text") << true;
    }
    void addedRowsAreCutToSizeAndUnsetColumnsStayNull()
    {
        QFETCH(bool, asText);
        TestEnvironment env;
        const QString path = env.file(QStringLiteral("CUSTOMER.mdb"));
        QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("CUSTOMER.mdb"), path));
        TableFile table;
        QVERIFY(table.open(path));
        QVERIFY(table.beginTransaction());
        auto rows = table.appender();
        // The first value has 16 letters for a column of 12, so it is stored as ABCDEFGHIJKL. The
        // null string at index 1 is set, the one at index 2 is skipped below, and the spaces
        // around Springfield must survive.
        const QStringList first{QStringLiteral("ABCDEFGHIJKLMNOP"), QString(), QString(),
                                QStringLiteral("  Springfield ")};
        // The cut counts characters, not UTF-8 bytes: 13 characters become the 12 of "Grüße
        // Münche", which take 15 bytes in UTF-8.
        const QStringList second{QStringLiteral("Grüße München"), QStringLiteral("B")};
        for (const QStringList& values : {first, second}) {
            rows->addNew();
            for (int i = 0; i < values.size(); ++i) {
                if (i == 2)
                    continue; // left unset
                QVERIFY(asText ? rows->setText(i, values.at(i)) : rows->setValue(i, values.at(i)));
            }
            QVERIFY2(rows->update(), qPrintable(rows->errorString()));
        }
        // An unknown name and an index past the last column give false and leave the appender
        // usable.
        QVERIFY(!rows->setValue(QStringLiteral("NO_SUCH"), 1));
        QVERIFY(!rows->setText(64, QStringLiteral("X")));
        rows.reset();
        QVERIFY(table.commit());

        // The rowid keeps the rows in the order in which they were added.
        auto query = table.query(QStringLiteral("SELECT * FROM SFTable ORDER BY rowid"));
        QVERIFY(query->next());
        QCOMPARE(query->value(QStringLiteral("C_CUSTID")).toString(), QStringLiteral("ABCDEFGHIJKL"));
        QCOMPARE(query->value(QStringLiteral("C_CUSTNAME")), QVariant(QString()));
        // A null QString equals an empty one in Qt, so the comparison above cannot tell them
        // apart. This line shows that a null string that was set is stored as empty text, while
        // the unset C_ADDRESS below is NULL.
        QVERIFY(!query->value(QStringLiteral("C_CUSTNAME")).isNull());
        QVERIFY(query->value(QStringLiteral("C_ADDRESS")).isNull());
        QCOMPARE(query->value(QStringLiteral("C_CITY")).toString(), QStringLiteral("  Springfield "));
        QVERIFY(query->value(QStringLiteral("C_CUSTPO")).isNull());
        QVERIFY(query->next());
        QCOMPARE(query->value(QStringLiteral("C_CUSTID")).toString(), QStringLiteral("Grüße Münche"));
        QCOMPARE(query->value(QStringLiteral("C_CUSTNAME")).toString(), QStringLiteral("B"));
        QVERIFY(!query->next());
        // next() gives false at the end and on an error alike, so the error is asked for
        // separately.
        QVERIFY(!query->hasError());
    }

    void nonTextColumnsRefuseWhatTheyCannotHold_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("quantity as digits") << "O_ORDERQTY" << QVariant(QStringLiteral("12")) << true;
        QTest::newRow("quantity as word") << "O_ORDERQTY" << QVariant(QStringLiteral("twelve")) << false;
        QTest::newRow("quantity with fraction") << "O_ORDERQTY" << QVariant(1.5) << false;
        QTest::newRow("price as number") << "O_UNTPRICE" << QVariant(3.25) << true;
        QTest::newRow("price as text") << "O_UNTPRICE" << QVariant(QStringLiteral("cheap")) << false;
        QTest::newRow("date") << "O_ORDRDATE" << QVariant(QDate(2026, 12, 1)) << true;
        QTest::newRow("date as word") << "O_ORDRDATE" << QVariant(QStringLiteral("tomorrow")) << false;
    }
    void nonTextColumnsRefuseWhatTheyCannotHold()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        QFETCH(bool, accepted);
        TestEnvironment env;
        const QString path = env.file(QStringLiteral("ORDER.MDB"));
        QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("Empty/ORDER.MDB"), path));
        TableFile table;
        QVERIFY(table.open(path));
        auto rows = table.appender();
        // setValue() takes even a value that the column cannot hold. The table's own CHECK
        // constraint refuses it when update() writes the row, so callers must look at the result
        // of update().
        QVERIFY(rows->setValue(column, value));
        QCOMPARE(rows->update(), accepted);
        if (!accepted)
            QVERIFY(rows->errorString().contains(QStringLiteral("CHECK")));
    }

    void valuesComeBackTyped()
    {
        TestEnvironment env;
        const QString path = env.file(QStringLiteral("ORDER.MDB"));
        QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("Empty/ORDER.MDB"), path));
        TableFile table;
        QVERIFY(table.open(path));
        auto rows = table.appender();
        rows->setValue(QStringLiteral("O_ORDERQTY"), 5);
        rows->setValue(QStringLiteral("O_UNTPRICE"), 2.5);
        rows->setValue(QStringLiteral("O_ORDRDATE"), QDate(2026, 12, 1));
        rows->setValue(QStringLiteral("O_REQDATE"), QDateTime(QDate(2026, 12, 2), QTime(8, 30)));
        QVERIFY(rows->update());
        auto query = table.query(QStringLiteral("SELECT * FROM SFTable"));
        QVERIFY(query->next());
        // An int goes in and a 64-bit integer comes back, the width of SQLite's integers.
        QCOMPARE(query->value(QStringLiteral("O_ORDERQTY")), QVariant(qlonglong(5)));
        QCOMPARE(query->value(QStringLiteral("O_UNTPRICE")), QVariant(2.5));
        // A date without a time comes back as QDate, and the one below with 8:30 as QDateTime; the
        // two kinds must not be mixed up in either direction.
        QCOMPARE(query->value(QStringLiteral("O_ORDRDATE")), QVariant(QDate(2026, 12, 1)));
        QCOMPARE(query->value(QStringLiteral("O_REQDATE")), QVariant(QDateTime(QDate(2026, 12, 2), QTime(8, 30))));
        QVERIFY(query->value(QStringLiteral("O_LOCATION")).isNull());
    }

    void parametersAreDataAndTextComparesWithoutCase()
    {
        TestEnvironment env;
        const QString path = env.file(QStringLiteral("ORDER.MDB"));
        QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("Empty/ORDER.MDB"), path));
        TableFile table;
        QVERIFY(table.open(path));
        auto rows = table.appender();
        // One appender serves several rows: each update() writes the values set so far as a row,
        // and the next setValue() starts another.
        for (const char* customer : {"c1", "O'Brien", "C2"}) {
            rows->setValue(QStringLiteral("O_CUSTID"), QString::fromLatin1(customer));
            QVERIFY(rows->update());
        }
        rows.reset();
        const auto countFor = [&](const QString& customer) {
            auto query = table.query(QStringLiteral("SELECT * FROM SFTable WHERE O_CUSTID = ?"), {customer});
            int count = 0;
            while (query->next())
                ++count;
            // A failed query gives -1, so that it cannot pass for a search that found nothing.
            return query->hasError() ? -1 : count;
        };
        // The row was stored as c1 and is found as C1.
        QCOMPARE(countFor(QStringLiteral("C1")), 1);
        QCOMPARE(countFor(QStringLiteral("o'brien")), 1);
        // Bound as a parameter, this is a customer name that nobody has. Pasted into the command
        // it would match all three rows.
        QCOMPARE(countFor(QStringLiteral("x' OR '1'='1")), 0);
        QCOMPARE(countFor(QStringLiteral("'; DELETE FROM SFTable; --")), 0);
        // Found after the DELETE text above was searched for, this row shows that the text was not
        // run.
        QCOMPARE(countFor(QStringLiteral("C2")), 1);
    }

    void queriesOnlyRead()
    {
        TestEnvironment env;
        const QString path = env.file(QStringLiteral("ORDER.MDB"));
        QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("Empty/ORDER.MDB"), path));
        TableFile table;
        QVERIFY(table.open(path));
        auto query = table.query(QStringLiteral("DELETE FROM SFTable"));
        // The refusal is known as soon as query() returns, before a row is asked for.
        QVERIFY(query->hasError());
        QVERIFY(!query->next());
    }

    void fixedDeleteCommandRemovesEveryRow()
    {
        TestEnvironment env;
        const QString path = env.file(QStringLiteral("PARTS.mdb"));
        QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("PARTS.mdb"), path));
        TableFile table;
        QVERIFY(table.open(path));
        auto rows = table.appender();
        rows->setValue(0, QStringLiteral("P1"));
        QVERIFY(rows->update());
        rows.reset();
        // SQLite's own grammar has no star after DELETE, so execute() has to accept this spelling
        // itself.
        QVERIFY2(table.execute(QStringLiteral("Delete * from SFTable;")), qPrintable(table.errorString()));
        auto query = table.query(QStringLiteral("SELECT count(*) FROM SFTable"));
        QVERIFY(query->next());
        QCOMPARE(query->value(0).toInt(), 0);
    }

    void closingReleasesTheFile()
    {
        TestEnvironment env;
        const QString path = env.file(QStringLiteral("PARTS.mdb"));
        QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("PARTS.mdb"), path));
        TableFile table;
        QVERIFY(table.open(path));
        // The transaction is left open on purpose: close() has to end it, although the object
        // itself lives on to the end of the test.
        QVERIFY(table.beginTransaction());
        table.close();
        QVERIFY(!table.isOpen());
        TableFile other;
        QVERIFY(other.open(path));
        // A second connection can begin and commit here if the first one kept no lock.
        QVERIFY(other.beginTransaction());
        QVERIFY(other.commit());
    }

    void installedTableFilesHoldSFTable_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("firstColumn");
        QTest::newRow("parts") << "PARTS.mdb"
                               << "P_PARTNUM";
        QTest::newRow("alternate parts") << "ALT_PART.mdb"
                                         << "A_APARTNUM";
        QTest::newRow("customers") << "CUSTOMER.mdb"
                                   << "C_CUSTID";
        QTest::newRow("empty order") << "Empty/ORDER.MDB"
                                     << "O_CUSTID";
    }
    // The installed tables must be empty. Other tests copy them and count on finding just the rows
    // they add themselves.
    void installedTableFilesHoldSFTable()
    {
        QFETCH(QString, file);
        QFETCH(QString, firstColumn);
        TableFile table;
        QVERIFY2(table.open(QDir(TestEnvironment::appDir()).filePath(file)), qPrintable(table.errorString()));
        QCOMPARE(table.columns().first().name, firstColumn);
        auto query = table.query(QStringLiteral("SELECT count(*) FROM SFTable"));
        QVERIFY(query->next());
        QCOMPARE(query->value(0).toInt(), 0);
    }

    void orderLinesAreIndexedByCustomer()
    {
        TableFile table;
        QVERIFY(table.open(QDir(TestEnvironment::appDir()).filePath(QStringLiteral("Empty/ORDER.MDB"))));
        // SQLite describes how it would run the search without running it. A plain walk through
        // the table is reported as a scan with no index named, so the word INDEX tells the two
        // apart.
        auto plan = table.query(QStringLiteral("EXPLAIN QUERY PLAN SELECT * FROM SFTable WHERE O_CUSTID = ?"),
                                {QStringLiteral("c1")});
        QVERIFY(plan->next());
        QVERIFY2(plan->value(QStringLiteral("detail")).toString().contains(QStringLiteral("INDEX")),
                 qPrintable(plan->value(QStringLiteral("detail")).toString()));
    }

    // Files from the handheld are outside input: one that would bring code paths of its own into
    // our commands (views, triggers) opens neither as a table nor passes the check on arrival.
    void filesThatBringCodeAreRefused_data()
    {
        QTest::addColumn<QByteArray>("craft"); // run on a customer table
        QTest::addColumn<QString>("cause");
        // The renamed table still supplies the rows, so reading SFTable would look quite normal;
        // the kind of object has to be checked, not just its name.
        QTest::newRow("SFTable is a view") << QByteArray("ALTER TABLE SFTable RENAME TO Real;"
                                                         "CREATE VIEW SFTable AS SELECT * FROM Real;")
                                           << "SFTable is a view, not a table";
        // This view never runs out of rows, so the check has to refuse it by its kind before it
        // tries to read it through.
        QTest::newRow("SFTable is a view over a recursive query")
            << QByteArray("DROP TABLE SFTable; CREATE VIEW SFTable AS WITH RECURSIVE n(x) AS "
                          "(SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT x AS C_CUSTID, 'PO' AS C_CUSTPO FROM n;")
            << "SFTable is a view, not a table";
        // The trigger puts back each row that is deleted, so a command that empties the table
        // would leave it as full as before.
        QTest::newRow("a trigger on SFTable")
            << QByteArray("CREATE TRIGGER back AFTER DELETE ON SFTable BEGIN "
                          "INSERT INTO SFTable (C_CUSTID) VALUES (old.C_CUSTID); END;")
            << "it holds a trigger, back";
        // This view has nothing to do with SFTable and is still a reason to refuse the file.
        QTest::newRow("a view beside SFTable")
            << QByteArray("CREATE VIEW other AS SELECT 1;") << "it holds a view, other";
    }
    void filesThatBringCodeAreRefused()
    {
        QFETCH(QByteArray, craft);
        QFETCH(QString, cause);
        TestEnvironment env;
        const QString path = env.file(QStringLiteral("CUSTOMER.mdb"));
        QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("CUSTOMER.mdb"), path));
        QVERIFY(TestEnvironment::addRow(path, {QStringLiteral("C1")}));
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, craft.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        // Read after the database is closed, so that these bytes are the finished file to compare
        // with later.
        const QByteArray crafted = TestEnvironment::readFile(path);

        QString why;
        QVERIFY(!TableFile::isTableFile(path, why));
        QVERIFY2(why.contains(cause), qPrintable(why));
        TableFile table;
        QVERIFY(!table.open(path));
        // open() has to name the file as well as the cause, since its message may be shown without
        // further context.
        QVERIFY2(table.errorString().contains(cause) && table.errorString().contains(path),
                 qPrintable(table.errorString()));
        // Both refusals must leave the file byte for byte as it came.
        QCOMPARE(TestEnvironment::readFile(path), crafted);
    }

    void damagedFileFailsTheCheckOnArrival()
    {
        TestEnvironment env;
        const QString path = env.file(QStringLiteral("CUSTOMER.mdb"));
        QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("CUSTOMER.mdb"), path));
        {
            TableFile table;
            // One transaction around the 2000 rows spares SQLite a separate commit to disk for
            // each of them.
            QVERIFY(table.open(path) && table.beginTransaction());
            const auto rows = table.appender();
            for (int i = 0; i < 2000; ++i) {
                QVERIFY(rows->setValue(0, QStringLiteral("C%1").arg(i)));
                QVERIFY(rows->setValue(1, QStringLiteral("Customer number %1").arg(i)));
                QVERIFY(rows->update());
            }
            QVERIFY(table.commit());
        }
        QString why;
        // The file passes before the damage, so the failure further down can be put down to the
        // overwritten bytes.
        QVERIFY2(TableFile::isTableFile(path, why), qPrintable(why));
        // The schema stays readable; the rows' pages further on are overwritten.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // With more than 40000 bytes, the middle lies past byte 20000, well behind the schema at
        // the front, and the 8192 bytes written there end before the file does. Its length
        // therefore stays the same, and the check must find the damage in the contents.
        QVERIFY(file.size() > 40000);
        QVERIFY(file.seek(file.size() / 2));
        QVERIFY(file.write(QByteArray(8192, '\x7f')) == 8192);
        file.close();
        QVERIFY(!TableFile::isTableFile(path, why));
        QVERIFY2(!why.isEmpty(), qPrintable(why));
    }

    void lengthAndTimeAreBounded()
    {
        TestEnvironment env;
        const QString path = env.file(QStringLiteral("CUSTOMER.mdb"));
        QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("CUSTOMER.mdb"), path));
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        // Written with sqlite3 directly, because an appender cuts values to the column's size. The
        // value has 2,000,000 bytes.
        QCOMPARE(sqlite3_exec(db, "INSERT INTO SFTable (C_CUSTID, C_CUSTNAME) VALUES ('C1', zeroblob(2000000))",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
        TableFile table;
        // Opening still succeeds, so the length limit takes effect when the row is read.
        QVERIFY2(table.open(path), qPrintable(table.errorString()));
        {
            auto rows = table.query(QStringLiteral("SELECT * FROM SFTable"));
            QVERIFY(!rows->next());
            QVERIFY2(rows->errorString().contains(QStringLiteral("too big")), qPrintable(rows->errorString()));
        }
        // The limit of 200 ms is what the message below gives as 0.2 seconds.
        table.setTimeLimitMs(200);
        QElapsedTimer timer;
        timer.start();
        // The count has to see the last row before it can give its one result, and there is no
        // last row. The limit must therefore interrupt SQLite in the middle of a step; a check
        // between rows would not be reached.
        auto endless = table.query(QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                                                  "SELECT count(*) FROM n"));
        QVERIFY(!endless->next());
        // Far above the 200 ms limit, so that a slow machine does not fail the test.
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY2(endless->errorString().contains(QStringLiteral("stopped after running longer than 0.2 seconds")),
                 qPrintable(endless->errorString()));
    }
};

// A core application without a GUI is enough here, so the tests run without a display.
QTEST_GUILESS_MAIN(TestTableFile)
#include "test_tablefile.moc"
