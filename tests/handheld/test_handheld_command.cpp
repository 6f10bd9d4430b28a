/*
 * Runs the handheld executable as a child process on a device folder made anew for each test, and
 * checks its exit code, its output and the tables it leaves. Plain commands go through handheld,
 * which blocks; a HotSync that must be answered from the test itself goes through handheldServed,
 * which keeps the event loop turning. The tests for refused commands turn on the lock file in the
 * device folder: first the test holds it in place of a HotSync, then a real sync does.
 */
#include "LocalSyncControl.h"
#include "TableFile.h"
#include "TestEnvironment.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

// The device commands a salesperson's work is played with: init, show, set-po and order.
class TestHandheldCommand : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnvironment> m_env;
    QString m_device;

    // The exit code stays at -1 when the command has not finished within 20 seconds, so such a run
    // matches none of the codes the tests expect.
    struct Run
    {
        int exitCode = -1;
        QString out;
        QString err;
    };

    // waitForFinished does not run the event loop, so nothing living in this process can answer
    // the command meanwhile. After a timeout the QProcess goes out of scope, which kills the
    // child.
    static Run handheld(const QStringList& arguments)
    {
        QProcess process;
        process.start(QDir(TestEnvironment::appDir()).filePath(QStringLiteral("handheld")), arguments);
        Run run;
        if (!process.waitForFinished(20000))
            return run;
        run.exitCode = process.exitCode();
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // Runs the command while this process's event loop serves a sync control.
    static Run handheldServed(const QStringList& arguments)
    {
        QProcess process;
        // The spy has to be connected before the start, or a quick finish could be missed. Its
        // wait runs the event loop, and through it the LocalSyncControl gets to serve the command.
        QSignalSpy finished(&process, &QProcess::finished);
        process.start(QDir(TestEnvironment::appDir()).filePath(QStringLiteral("handheld")), arguments);
        Run run;
        if (!finished.wait(20000))
            return run;
        run.exitCode = process.exitCode();
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // The table as show prints it, without the header line.
    QStringList rows(const QString& table) const
    {
        // The table may be named in either case: one test asks for "userinfo" and another for
        // "ORDER".
        const Run run = handheld({QStringLiteral("show"), m_device, table});
        QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!lines.isEmpty())
            lines.removeFirst();
        return lines;
    }

    // Every table as show prints it, to see that a refused command changed nothing.
    QStringList allTables() const
    {
        // The full output is kept, headers included, so two calls give equal lists as long as show
        // prints the same for the five tables.
        QStringList tables;
        for (const char* table : {"PARTS", "ALT_PART", "CUSTOMER", "ORDER", "USERINFO"})
            tables << handheld({QStringLiteral("show"), m_device, QString::fromLatin1(table)}).out;
        return tables;
    }

    // Must be the very path the command locks, since a test takes this lock itself to look like a
    // running HotSync.
    QString lockPath() const { return QDir(m_device).filePath(QStringLiteral(".handheld.lock")); }

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_device = m_env->file(QStringLiteral("device"));
        const Run run = handheld({QStringLiteral("init"), m_device, QStringLiteral("--user-name"),
                                  QStringLiteral("Ann Seller"), QStringLiteral("--phone"), QStringLiteral("555-0100")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY(TestEnvironment::addRow(QDir(m_device).filePath(QStringLiteral("PARTS.mdb")),
                                        {"P-100", "A-77", "1", "Widget", "Blue", "12.50", "BIN-4", "2", "10"}));
        // The counterpart to P-100: a price that is no number, an empty second description and
        // empty limits. An order for it shows which of these turn into NULL.
        QVERIFY(TestEnvironment::addRow(QDir(m_device).filePath(QStringLiteral("PARTS.mdb")),
                                        {"P-200", "A-78", "2", "Gadget", "", "n/a", "BIN-5", "", ""}));
        QVERIFY(TestEnvironment::addRow(QDir(m_device).filePath(QStringLiteral("CUSTOMER.mdb")),
                                        {"C1", "Acme", "1 Road", "Town", "IL", "62701", "555", "Pat"}));
    }

    void initMakesTheFiveTables()
    {
        QStringList files = QDir(m_device).entryList(QDir::Files);
        files.sort();
        QCOMPARE(files, QStringList({"ALT_PART.mdb", "CUSTOMER.mdb", "ORDER.mdb", "PARTS.mdb", "USERINFO.mdb"}));
        // The columns are name, address, city line, phone and fax. Options that were not given
        // leave empty fields here, not NULL.
        QCOMPARE(rows(QStringLiteral("userinfo")), QStringList{"Ann Seller\t\t\t555-0100\t"});
        QCOMPARE(rows(QStringLiteral("ORDER")), QStringList{});

        // Without a user name the table gets no row at all, but show still prints the header. That
        // line is the one rows() takes off.
        const QString bare = m_env->file(QStringLiteral("bare"));
        QCOMPARE(handheld({QStringLiteral("init"), bare}).exitCode, 0);
        QCOMPARE(handheld({QStringLiteral("show"), bare, QStringLiteral("USERINFO")}).out,
                 QStringLiteral("U_USERNAME\tU_ADDRESS\tU_CSZ\tU_PHONE\tU_FAX\n"));
    }

    void salespersonsWork_data()
    {
        // Order lines carry the day they were entered, so the expected rows are built with the
        // current date.
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("rows");

        // Customer and part are typed in lower case and stored as the lists have them. The price
        // "12.50" is shown as 12.5, and 3 pieces give 37.5.
        QTest::newRow("order line filled from the parts list")
            << QStringList{"order", "DIR", "c1", "p-100", "3"} << 0 << QString() << "ORDER"
            << QStringList{"C1\tP-100\tA-77\t3\tWidget\tBlue\t12.5\t37.5\tBIN-4\t" + today + "\tNULL\t2\t10"};
        // For P-200 the price "n/a" becomes NULL and so does the line total, and both empty limits
        // become NULL too. The empty description stays an empty text. The order is accepted all
        // the same.
        QTest::newRow("two lines, price and limits that are no numbers")
            << QStringList{"order", "DIR", "C1", "P-100", "1", "P-200", "4"} << 0 << QString() << "ORDER"
            << QStringList{"C1\tP-100\tA-77\t1\tWidget\tBlue\t12.5\t12.5\tBIN-4\t" + today + "\tNULL\t2\t10",
                           "C1\tP-200\tA-78\t4\tGadget\t\tNULL\tNULL\tBIN-5\t" + today + "\tNULL\tNULL\tNULL"};
        QTest::newRow("unknown customer") << QStringList{"order", "DIR", "C9", "P-100", "1"} << 1 << "no customer C9"
                                          << "ORDER" << QStringList{};
        // P-100 comes first and would be valid, yet ORDER must stay empty: an order goes in as a
        // whole or not at all.
        QTest::newRow("unknown part, nothing entered")
            << QStringList{"order", "DIR", "C1", "P-100", "1", "P-999", "1"} << 1 << "no part P-999"
            << "ORDER" << QStringList{};
        QTest::newRow("quantity not a number")
            << QStringList{"order", "DIR", "C1", "P-100", "two"} << 1 << "\"two\" for part P-100 is not a whole number"
            << "ORDER" << QStringList{};
        QTest::newRow("purchase order number")
            << QStringList{"set-po", "DIR", "c1", "PO-4711"} << 0 << QString() << "CUSTOMER"
            << QStringList{"C1\tAcme\t1 Road\tTown\tIL\t62701\t555\tPat\tPO-4711"};
        QTest::newRow("purchase order for an unknown customer")
            << QStringList{"set-po", "DIR", "C9", "PO-1"} << 1 << "no customer C9"
            << "CUSTOMER" << QStringList{"C1\tAcme\t1 Road\tTown\tIL\t62701\t555\tPat\tNULL"};
        QTest::newRow("missing folder") << QStringList{"order", "DIR/nowhere", "C1", "P-100", "1"} << 1
                                        << "does not exist"
                                        << "ORDER" << QStringList{};
        QTest::newRow("show of a table the handheld lacks")
            << QStringList{"show", "DIR", "NOSUCH"} << 1 << "no table NOSUCH"
            << "ORDER" << QStringList{};
    }
    void salespersonsWork()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QFETCH(QString, table);
        QFETCH(QStringList, rows);
        // The data function runs before init has made the folder for a row, so the rows hold DIR
        // as a placeholder. Replacing just that part turns "DIR/nowhere" into a path below the
        // real device.
        arguments[1].replace(QStringLiteral("DIR"), m_device);
        const Run run = handheld(arguments);
        QCOMPARE(run.exitCode, exitCode);
        // Rows that expect success have an empty message, which any text contains. For them the
        // exit code and the table decide.
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        // The fetched list named rows hides the method, hence the this.
        QCOMPARE(this->rows(table), rows);
    }

    void helpPrintsTheUsage_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::newRow("--help") << "--help";
        QTest::newRow("-h") << "-h";
        QTest::newRow("help") << "help";
    }
    void helpPrintsTheUsage()
    {
        QFETCH(QString, argument);
        const Run run = handheld({argument});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(QStringLiteral("Usage:\n")) &&
                     run.out.contains(QStringLiteral("handheld sync DIR")),
                 qPrintable(run.out));
        QCOMPARE(run.err, QString());
    }

    void aHotSyncWithoutTransfersSaysWhy_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("creator");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("no request from the program")
            << true << "QN27" << 0
            << "Nothing was exchanged: the program ended the HotSync without a request (it refused it or stopped at "
               "its first step; its sync log says why)\n";
        QTest::newRow("another application's creator code")
            << true << "AB12" << 0
            << "Nothing was exchanged: the program ended the HotSync without a request; it serves creator code QN27, "
               "not AB12\n";
        // Code 2 is kept for a link on which nobody answered. In the two rows above a program did
        // answer and merely asked for nothing, which counts as success. The 1 in the text is the
        // value given to --wait.
        QTest::newRow("no program") << false << "QN27" << 2
                                    << "Nothing was exchanged: no program answered on the handheld link within 1 "
                                       "seconds\n";
    }
    void aHotSyncWithoutTransfersSaysWhy()
    {
        QFETCH(bool, listening);
        QFETCH(QString, creator);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        // A program that asks for nothing: the HotSync starts and ends at once.
        LocalSyncControl control;
        // Disabled, the control exists but does not answer, which plays the missing program.
        control.setEnabled(listening);
        const Run run = handheldServed({QStringLiteral("sync"), m_device, QStringLiteral("--creator"), creator,
                                        QStringLiteral("--wait"), QStringLiteral("1")});
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.out, QString());
        QCOMPARE(run.err, message);
    }

    void editingDuringAHotSyncIsRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("order") << QStringList{"order", "DIR", "C1", "P-100", "3"};
        QTest::newRow("purchase order number") << QStringList{"set-po", "DIR", "C1", "PO-4711"};
        QTest::newRow("init") << QStringList{"init", "DIR"};
    }
    void editingDuringAHotSyncIsRefused()
    {
        QFETCH(QStringList, arguments);
        // Here the folder is the second argument in each row, so it is replaced outright.
        arguments[1] = m_device;
        const QStringList before = allTables();
        {
            // The lock is taken without waiting and given back at the end of the block, when
            // QLockFile also removes its file. The command must see it as held although it runs in
            // another process, and show must still work under it, since allTables is called again
            // inside the block.
            QLockFile hotSync(lockPath());
            QVERIFY(hotSync.tryLock(0));
            const Run run = handheld(arguments);
            QCOMPARE(run.exitCode, 1);
            QCOMPARE(run.err, QStringLiteral("The handheld is in a HotSync; try again when it has finished.\n"));
            QCOMPARE(allTables(), before);
        }
        // Once the HotSync is over the same command goes through and leaves no lock behind.
        const Run run = handheld(arguments);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // The command must really have done its work this time. That holds for init as well: run
        // without options on a filled device, it has to change what show prints.
        QVERIFY(allTables() != before);
        QVERIFY(!QFile::exists(lockPath()));
    }

    void hotSyncHoldsTheLockUntilItEnds()
    {
        // No program listens, so the HotSync keeps knocking while the test works on the device.
        QProcess sync;
        // The 60 seconds merely keep the sync alive while the checks below run; the test kills it
        // long before they are over.
        sync.start(QDir(TestEnvironment::appDir()).filePath(QStringLiteral("handheld")),
                   {QStringLiteral("sync"), m_device, QStringLiteral("--wait"), QStringLiteral("60")});
        QVERIFY(sync.waitForStarted());
        const QDeadlineTimer deadline(20000);
        // A started process has not necessarily taken its lock yet, so the file is polled for
        // every 20 ms, for at most 20 seconds.
        while (!QFile::exists(lockPath()) && !deadline.hasExpired())
            QTest::qWait(20);
        QVERIFY(QFile::exists(lockPath()));

        const QString busy = QStringLiteral("The handheld is in a HotSync; try again when it has finished.\n");
        Run run = handheld(
            {QStringLiteral("order"), m_device, QStringLiteral("C1"), QStringLiteral("P-100"), QStringLiteral("1")});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, busy);
        // A second sync gets code 1 for the busy device and not 2 for the absent program: the lock
        // decides before the link is tried.
        run = handheld({QStringLiteral("sync"), m_device, QStringLiteral("--wait"), QStringLiteral("0")});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, busy);
        QCOMPARE(rows(QStringLiteral("ORDER")), QStringList{});

        // A HotSync that crashed leaves its lock file behind; it must not block the device for good.
        sync.kill();
        QVERIFY(sync.waitForFinished());
        QVERIFY(QFile::exists(lockPath()));
        run = handheld(
            {QStringLiteral("order"), m_device, QStringLiteral("C1"), QStringLiteral("P-100"), QStringLiteral("1")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // One row and no more: the order refused during the HotSync was not kept for later.
        QCOMPARE(rows(QStringLiteral("ORDER")).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestHandheldCommand)
#include "test_handheld_command.moc"
