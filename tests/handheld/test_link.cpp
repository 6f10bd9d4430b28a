/*
 * Tests the link between a program and the handheld from both ends. The program's end is a
 * LocalSyncControl in the test process, with a ScriptedHost that asks for transfers and logs what
 * the control raises; the device's end is the real handheld command or, for bad behaviour, a bare
 * socket. Tables travel as files between m_pc and m_device and are mostly compared byte for byte.
 * In the logs "1" is the start of a HotSync, "3:1" and "3:0" a transfer that worked or failed, and
 * "2" the end. Control and host need the event loop, so the device must run without blocking it.
 */
#include "DeviceTables.h"
#include "FolderPaths.h"
#include "LinkProtocol.h"
#include "LocalStream.h"
#include "LocalSyncControl.h"
#include "TableFile.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <cstdio>

#include <sqlite3.h>

namespace {

// Steps use this name unless a row gives its own. The rows show that its case does not matter,
// while a different name makes the transfer fail.
const QString kLibrary = QStringLiteral("SDDI_PalmDB.dll");

// One transfer a host asks for. The short forms from and to set the direction and the file and
// leave the library at its default.
struct Step
{
    bool toHandheld = false;
    QString file; // inside the program's folder
    QString library = kLibrary;
};

Step from(const QString& file)
{
    return {false, file};
}
Step to(const QString& file)
{
    return {true, file};
}

// Plays a main window: asks for the next transfer from each start and transfer-finished
// notification, as a chain, and records what the control raises and when.
class ScriptedHost : public QObject
{
public:
    // The control must outlive the host. The connection ends with the host, which is why several
    // tests put theirs in a block of its own: a second host on the same control would otherwise
    // ask and log alongside it.
    ScriptedHost(SyncControl& control, const QString& folder, QList<Step> steps)
        : m_control(control), m_folder(folder), m_steps(std::move(steps))
    {
        connect(&control, &SyncControl::notification, this, &ScriptedHost::onNotification);
    }

    // After each request the handler waits in a nested event loop, as an FTP wait does.
    int nestedWaitMs = 0;
    // Requests made per handler.
    int requestsPerHandler = 1;
    // Called in the end notification before the handler returns, so a test can see what the device
    // does while the program is still busy with the end.
    std::function<void()> atEnd;
    // Runs in the handler right after its requests, as a build by hand could.
    std::function<void()> afterRequests;

    // One entry for each notification, in the order they came.
    QStringList log;
    QString creatorAtStart;
    // Set when a notification arrives while the handler for an earlier one has not returned. The
    // control must not let that happen, even if the handler runs its own event loop.
    bool reentered = false;

private:
    // Notes the notification, asks for the next steps unless this is the end, then runs the hook
    // and the nested wait if they are set. The flag around it all stays up during the nested wait,
    // so a call from inside that loop is noticed.
    void onNotification(qint32 kind, qint32 result)
    {
        if (m_inHandler)
            reentered = true;
        m_inHandler = true;
        log << (kind == SyncControl::TransferFinished ? QStringLiteral("3:%1").arg(result) : QString::number(kind));
        // Each HotSync plays the steps from the first one again.
        if (kind == SyncControl::HotSyncStart) {
            creatorAtStart = m_control.creatorCode();
            m_next = 0;
        }
        if (kind == SyncControl::HotSyncEnd && atEnd)
            atEnd();
        if (kind != SyncControl::HotSyncEnd) {
            // With one request per handler the transfers form a chain, each asked for when the one
            // before has finished. With 3 and three steps the start handler asks for all of them,
            // and the later handlers find none left.
            for (int i = 0; i < requestsPerHandler && m_next < m_steps.size(); ++i) {
                const Step& step = m_steps.at(m_next++);
                const QString path = QDir(m_folder).filePath(step.file);
                if (step.toHandheld)
                    m_control.transferToHandheld(path, QStringLiteral("QN27"), step.library, 0, 6, 2);
                else
                    m_control.transferFromHandheld(path, QStringLiteral("QN27"), step.library, 0, 6, 2);
            }
            if (afterRequests)
                afterRequests();
            if (nestedWaitMs > 0) {
                // The loop keeps sockets and timers working while the handler is still on the
                // stack, so the device's answer can reach the control before the handler is done.
                QEventLoop loop;
                QTimer::singleShot(nestedWaitMs, &loop, &QEventLoop::quit);
                loop.exec();
            }
        }
        m_inHandler = false;
    }

    SyncControl& m_control;
    QString m_folder;
    QList<Step> m_steps;
    qsizetype m_next = 0;
    bool m_inHandler = false;
};

// An exit code of -1 means that the command crashed or did not finish in time.
struct DeviceRun
{
    int exitCode = -1;
    QStringList lines; // the transfer lines
    QString errors;
};

QString handheldProgram()
{
    return QDir(TestEnvironment::appDir()).filePath(QStringLiteral("handheld"));
}

// Runs the handheld command while the event loop serves the control.
DeviceRun runHandheld(const QStringList& arguments)
{
    QProcess process;
    // Connected before the start so that the signal cannot be missed; the wait below then runs the
    // event loop that serves the control.
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(handheldProgram(), arguments);
    DeviceRun run;
    if (!finished.wait(20000)) {
        // The child must be gone before the test goes on, or it could still hold the link or work
        // on the device folder.
        process.kill();
        process.waitForFinished();
        run.errors = QStringLiteral("the handheld command did not finish");
        return run;
    }
    // After a crash the exit code of QProcess means nothing, so it is not passed on.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A customer table with enough rows to span several data chunks.
bool fillCustomers(const QString& path, int rows, const QString& tag)
{
    // Appends the rows in one transaction and sets the first two columns by position, which is why
    // tests can also use it on PARTS and USERINFO tables. The tag makes the contents of two files
    // differ: with "device", row 7 is C7, "device customer number 7 with a long name". A failed
    // row returns before the commit.
    TableFile file;
    if (!file.open(path) || !file.beginTransaction())
        return false;
    {
        // The appender is gone at the end of this block, before the commit.
        auto appender = file.appender();
        for (int i = 0; i < rows; ++i) {
            appender->addNew();
            appender->setValue(0, QStringLiteral("C%1").arg(i));
            appender->setValue(1, QStringLiteral("%1 customer number %2 with a long name").arg(tag).arg(i));
            if (!appender->update())
                return false;
        }
    }
    return file.commit();
}

} // namespace

// Lets QTest carry steps in its data columns. The macro belongs at global scope, hence its place
// after the unnamed namespace.
Q_DECLARE_METATYPE(Step)

class TestLink : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnvironment> m_env;
    // The program's end of the link. It listens from init to cleanup unless a test switches it
    // off.
    std::unique_ptr<LocalSyncControl> m_control;
    QString m_pc;     // the program's folder
    QString m_device; // the device's folder

    QString pcFile(const QString& name) const { return QDir(m_pc).filePath(name); }
    QString deviceFile(const QString& name) const { return QDir(m_device).filePath(name); }

    // Run after a HotSync that went wrong, to show that the control takes a new device and serves
    // it from the start. No other host may be connected at that point, or its steps would be asked
    // for as well.
    void expectPlainHotSyncWorks()
    {
        ScriptedHost host(*m_control, m_pc, {from(QStringLiteral("USERINFO.MDB"))});
        const DeviceRun run = runHandheld({QStringLiteral("sync"), m_device});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(host.log, QStringList({"1", "3:1", "2"}));
    }

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_pc = m_env->file(QStringLiteral("pc"));
        m_device = m_env->file(QStringLiteral("device"));
        QVERIFY(QDir().mkpath(m_pc));
        // A blocking call will do here, as making the device does not involve the control.
        QVERIFY(QProcess::execute(handheldProgram(), {QStringLiteral("init"), m_device, QStringLiteral("--user-name"),
                                                      QStringLiteral("Ann Seller")}) == 0);
        QVERIFY(fillCustomers(deviceFile(QStringLiteral("CUSTOMER.mdb")), 30000, QStringLiteral("device")));
        QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("Empty/ORDER.MDB"), pcFile("Empty/ORDER.MDB")));
        // Of the tables in the program's folder, these two are all a test starts with. Tests that
        // need an ALT_PART, CUSTOMER or USERINFO there make their own, and one relies on ALT_PART
        // being absent.
        QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("PARTS.mdb"), pcFile("PARTS.mdb")));
        m_control = std::make_unique<LocalSyncControl>();
        // Short, so that tests with a silent device end soon. It is set before the control starts
        // to listen.
        m_control->setRequestTimeout(400);
        m_control->setEnabled(true);
        QVERIFY2(m_control->isListening(), qPrintable(m_control->errorString()));
    }

    void cleanup()
    {
        // The control works on files in the environment's folders, so it goes first.
        m_control.reset();
        m_env.reset();
    }

    void chainOfRequests_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QStringList>("notifications");
        QTest::addColumn<QStringList>("deviceLines");

        QTest::newRow("no request") << QList<Step>{} << QStringList{"1", "2"} << QStringList{};
        // The steps write the names in mixed case, and the device still reports its tables by
        // their plain names. The stars stand for byte counts that the test does not fix.
        QTest::newRow("the order upload's chain")
            << QList<Step>{from("CUSTOMER.mdb"), from("order.mdb"), to("Empty/ORDER.MDB"), from("USERINFO.MDB")}
            << QStringList{"1", "3:1", "3:1", "3:1", "3:1", "2"}
            << QStringList{"from-handheld CUSTOMER * bytes ok (version 6.2)",
                           "from-handheld ORDER * bytes ok (version 6.2)", "to-handheld ORDER * bytes ok (version 6.2)",
                           "from-handheld USERINFO * bytes ok (version 6.2)"};
        // A failed transfer is an answer like any other: the host gets 3:0, the next request is
        // served and the command still ends with 0.
        QTest::newRow("a table the handheld lacks fails, the chain goes on")
            << QList<Step>{from("NOSUCH.mdb"), to("PARTS.MDB")} << QStringList{"1", "3:0", "3:1", "2"}
            << QStringList{"from-handheld NOSUCH 0 bytes failed (version 6.2)",
                           "to-handheld PARTS * bytes ok (version 6.2)"};
        QTest::newRow("library name in another case")
            << QList<Step>{{true, "PARTS.mdb", "Sddi_PalmDB.dll"}} << QStringList{"1", "3:1", "2"}
            << QStringList{"to-handheld PARTS * bytes ok (version 6.2)"};
        QTest::newRow("wrong library fails without reaching the handheld")
            << QList<Step>{{true, "PARTS.mdb", "Other.dll"}} << QStringList{"1", "3:0", "2"} << QStringList{};
        // The control finds out by itself that there is nothing to send. The device prints no line
        // for that step, just the one for the customers.
        QTest::newRow("a missing file to send fails")
            << QList<Step>{to("ALT_PART.mdb"), from("CUSTOMER.MDB")} << QStringList{"1", "3:0", "3:1", "2"}
            << QStringList{"from-handheld CUSTOMER * bytes ok (version 6.2)"};
    }
    void chainOfRequests()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QStringList, notifications);
        QFETCH(QStringList, deviceLines);
        ScriptedHost host(*m_control, m_pc, steps);
        const DeviceRun run =
            runHandheld({QStringLiteral("sync"), m_device, QStringLiteral("--creator"), QStringLiteral("QN27")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(host.log, notifications);
        QCOMPARE(host.creatorAtStart, QStringLiteral("QN27"));
        QVERIFY(!host.reentered);
        // The counts are compared first because the loop indexes both lists.
        QCOMPARE(run.lines.size(), deviceLines.size());
        for (int i = 0; i < deviceLines.size(); ++i) {
            // Turns the star into a pattern and takes the dots and brackets literally.
            const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(
                deviceLines.at(i), QRegularExpression::UnanchoredWildcardConversion));
            QVERIFY2(pattern.match(run.lines.at(i)).hasMatch(), qPrintable(run.lines.at(i)));
        }
        for (const Step& step : steps) {
            const QString table = QFileInfo(step.file).baseName().toUpper();
            // ORDER is left out on purpose: by the end of the chain the device's order table has
            // been replaced by the empty one, so it no longer equals what was received.
            if (!step.toHandheld && (table == "CUSTOMER" || table == "USERINFO")) {
                // What arrived is the handheld's table, byte for byte.
                QCOMPARE(TestEnvironment::readFile(FolderPaths::resolve(pcFile(step.file))),
                         TestEnvironment::readFile(deviceFile(table + ".mdb")));
            }
        }
        // The tag is a C string, and wrapping the other side in a QByteArray makes this compare
        // the text and not two pointers.
        if (QTest::currentDataTag() == QByteArray("the order upload's chain")) {
            // The empty order table replaced the handheld's; the received one got the device's name.
            QCOMPARE(TestEnvironment::readFile(deviceFile("ORDER.mdb")),
                     TestEnvironment::readFile(pcFile("Empty/ORDER.MDB")));
            QVERIFY(QFile::exists(pcFile("order.mdb")));
        }
    }

    void resultWaitsForTheRequestingHandler_data()
    {
        QTest::addColumn<int>("requestsPerHandler");
        QTest::addColumn<QStringList>("notifications");
        // Both rows expect the same log: asking one by one or all at once must make no difference
        // to what the host is told, or in which order.
        QTest::newRow("one request per handler") << 1 << QStringList{"1", "3:1", "3:1", "3:0", "2"};
        QTest::newRow("all requests in the start handler") << 3 << QStringList{"1", "3:1", "3:1", "3:0", "2"};
    }
    void resultWaitsForTheRequestingHandler()
    {
        QFETCH(int, requestsPerHandler);
        QFETCH(QStringList, notifications);
        ScriptedHost host(*m_control, m_pc,
                          {from(QStringLiteral("CUSTOMER.mdb")), to(QStringLiteral("PARTS.mdb")),
                           from(QStringLiteral("NOSUCH.mdb"))});
        // Long enough for the handheld to answer while the handler still waits.
        host.nestedWaitMs = 300;
        // With 3, the second and third request are made while the first is still unanswered, so
        // the control has to queue them.
        host.requestsPerHandler = requestsPerHandler;
        const DeviceRun run = runHandheld({QStringLiteral("sync"), m_device});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        // The heart of the test: an answer that came in during the nested wait is held back until
        // the handler that asked has returned.
        QVERIFY(!host.reentered);
        QCOMPARE(host.log, notifications);
    }

    void aTableRewrittenAfterItWasAskedForGoesAsItWas()
    {
        QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("CUSTOMER.mdb"), pcFile("CUSTOMER.mdb")));
        QVERIFY(fillCustomers(pcFile("CUSTOMER.mdb"), 30000, QStringLiteral("asked for")));
        // Keeps the contents at the time of the request, since the file under this name is about
        // to be replaced.
        const QByteArray askedFor = TestEnvironment::readFile(pcFile("CUSTOMER.mdb"));
        ScriptedHost host(*m_control, m_pc, {to("CUSTOMER.mdb")});
        // Rebuilt as the builders do it: a new file that takes the table's name.
        host.afterRequests = [this] {
            QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("CUSTOMER.mdb"), pcFile("rebuilt.mdb")));
            QVERIFY(fillCustomers(pcFile("rebuilt.mdb"), 30000, QStringLiteral("rebuilt")));
            // The POSIX rename replaces an existing target in one step, whereas QFile::rename
            // refuses when the target exists.
            QCOMPARE(std::rename(QFile::encodeName(pcFile("rebuilt.mdb")).constData(),
                                 QFile::encodeName(pcFile("CUSTOMER.mdb")).constData()),
                     0);
        };
        const DeviceRun run = runHandheld({QStringLiteral("sync"), m_device});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(host.log, (QStringList{"1", "3:1", "2"}));
        // First makes sure that the rebuild did take place, then that the device got the older
        // contents. The last check is that no hidden .sending file is left in the program's
        // folder.
        QVERIFY(TestEnvironment::readFile(pcFile("CUSTOMER.mdb")) != askedFor);
        QCOMPARE(TestEnvironment::readFile(deviceFile("CUSTOMER.mdb")), askedFor);
        QVERIFY(QDir(m_pc).entryList({QStringLiteral(".sending*")}, QDir::Hidden | QDir::Files).isEmpty());
    }

    void sendingReportsTheBytesSent()
    {
        QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("CUSTOMER.mdb"), pcFile("CUSTOMER.mdb")));
        QVERIFY(fillCustomers(pcFile("CUSTOMER.mdb"), 30000, QStringLiteral("sent")));
        // Taken before the HotSync, to check both the total in each report and the final count.
        const qint64 size = QFileInfo(pcFile("CUSTOMER.mdb")).size();
        QSignalSpy progress(m_control.get(), &SyncControl::transferProgress);
        ScriptedHost host(*m_control, m_pc, {to("CUSTOMER.mdb")});
        const DeviceRun run = runHandheld({QStringLiteral("sync"), m_device});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        // Several steps, each further than the last, all of the table's size, the last at its end.
        QVERIFY(progress.size() > 1);
        qint64 sent = 0;
        // The first value of a report is the number of bytes sent so far, the second the table's
        // size. As the comparison starts from 0 and is strict, a report of 0 bytes or a repeated
        // one would fail.
        for (const QList<QVariant>& report : progress) {
            QVERIFY(report.at(0).toLongLong() > sent);
            sent = report.at(0).toLongLong();
            QCOMPARE(report.at(1).toLongLong(), size);
        }
        QCOMPARE(sent, size);
    }

    void tablesOfDifferentSizesArriveByteForByte()
    {
        // Large, small, large again: each table must cross alone, never padded by the one before.
        QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("CUSTOMER.mdb"), pcFile("CUSTOMER.mdb")));
        QVERIFY(fillCustomers(pcFile("CUSTOMER.mdb"), 30000, QStringLiteral("large")));
        QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("ALT_PART.mdb"), pcFile("ALT_PART.mdb")));
        QVERIFY(TestEnvironment::makeTable(QStringLiteral("USERINFO"), pcFile("USERINFO.mdb")));
        // Customer rows go into a USERINFO table because just the size counts here: 2000 rows lie
        // between the 30000 of the customers and the small tables.
        QVERIFY(fillCustomers(pcFile("USERINFO.mdb"), 2000, QStringLiteral("middle")));
        ScriptedHost host(*m_control, m_pc,
                          {to("CUSTOMER.mdb"), to("PARTS.MDB"), to("USERINFO.mdb"), to("ALT_PART.mdb")});
        const DeviceRun run = runHandheld({QStringLiteral("sync"), m_device});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(host.log, (QStringList{"1", "3:1", "3:1", "3:1", "3:1", "2"}));
        for (const char* table : {"CUSTOMER", "PARTS", "USERINFO", "ALT_PART"}) {
            const QByteArray sent =
                TestEnvironment::readFile(FolderPaths::resolve(pcFile(table + QStringLiteral(".mdb"))));
            // Keeps two empty reads from passing as equal.
            QVERIFY(!sent.isEmpty());
            QCOMPARE(TestEnvironment::readFile(deviceFile(table + QStringLiteral(".mdb"))), sent);
        }
        for (const QString& line : run.lines)
            QVERIFY2(line.endsWith(QStringLiteral("ok (version 6.2)")), qPrintable(line));
    }

    void damagedTableFromTheHandheldLeavesTheOldOne_data()
    {
        QTest::addColumn<QByteArray>("deviceTable"); // empty: a customer table changed by craft
        QTest::addColumn<QByteArray>("craft");       // SQL run on it
        QTest::addColumn<QString>("cause");
        // Fills 64 KB with bytes that look random but are the same in each run: the first is 13,
        // the second (7919 + 13) % 251 = 151. The largest product stays well within an int.
        QByteArray noise(64 * 1024, '\0');
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        QTest::newRow("random bytes") << noise << QByteArray() << "what arrived is no table file";
        // The length of 16 is given so that the zero byte ending SQLite's file header is kept. The
        // file therefore looks like a database until its pages are read.
        QTest::newRow("a database header and noise")
            << QByteArray("SQLite format 3\0", 16) + noise << QByteArray() << "what arrived is no table file";
        QTest::newRow("no SFTable") << QByteArray() << QByteArray("ALTER TABLE SFTable RENAME TO Other;")
                                    << "no table SFTable";
        QTest::newRow("SFTable a view") << QByteArray()
                                        << QByteArray("ALTER TABLE SFTable RENAME TO Real;"
                                                      "CREATE VIEW SFTable AS SELECT * FROM Real;")
                                        << "SFTable is a view, not a table";
        // The recursion has no end condition, so reading rows from this view or counting them
        // would not come back. The table has to be refused by what it is, before anything is read
        // from it.
        QTest::newRow("SFTable a view over a recursive query")
            << QByteArray()
            << QByteArray("DROP TABLE SFTable; CREATE VIEW SFTable AS WITH RECURSIVE n(x) AS "
                          "(SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT x AS C_CUSTID FROM n;")
            << "SFTable is a view, not a table";
        // This trigger would put deleted rows back, so a program that empties the table would find
        // them there again. The transfer must fail and name it.
        QTest::newRow("a trigger on SFTable")
            << QByteArray()
            << QByteArray("CREATE TRIGGER back AFTER DELETE ON SFTable BEGIN "
                          "INSERT INTO SFTable (C_CUSTID) VALUES (old.C_CUSTID); END;")
            << "it holds a trigger, back";
    }
    void damagedTableFromTheHandheldLeavesTheOldOne()
    {
        QFETCH(QByteArray, deviceTable);
        QFETCH(QByteArray, craft);
        QFETCH(QString, cause);
        const QString device = deviceFile(QStringLiteral("CUSTOMER.mdb"));
        // init has already put a table here, which has to make way for the damaged one.
        QVERIFY(QFile::remove(device));
        // Either a good table is made and then spoiled with the row's SQL, or the row's bytes are
        // written as they are.
        if (deviceTable.isEmpty()) {
            QVERIFY(TestEnvironment::makeTable(QStringLiteral("CUSTOMER"), device));
            QVERIFY(fillCustomers(device, 3, QStringLiteral("crafted")));
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(device).constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, craft.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            // Closed before the HotSync, so that the command finds the finished file and no open
            // connection.
            sqlite3_close(db);
        } else {
            QVERIFY(TestEnvironment::writeFile(device, deviceTable));
        }
        QVERIFY(TestEnvironment::makeTable(QStringLiteral("CUSTOMER"), pcFile("CUSTOMER.mdb")));
        QVERIFY(fillCustomers(pcFile("CUSTOMER.mdb"), 10, QStringLiteral("good")));
        const QByteArray good = TestEnvironment::readFile(pcFile("CUSTOMER.mdb"));
        {
            // The second step checks that a refused table costs just its own transfer: the user
            // information after it still arrives.
            ScriptedHost host(*m_control, m_pc, {from("CUSTOMER.mdb"), from("USERINFO.MDB")});
            const DeviceRun run = runHandheld({QStringLiteral("sync"), m_device});
            QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
            QCOMPARE(host.log, (QStringList{"1", "3:0", "3:1", "2"}));
        }
        // Said in plain words: which table, and what is wrong with what arrived.
        QVERIFY2(m_control->errorString().contains(
                     QStringLiteral("Receiving %1 from the handheld failed: ").arg(pcFile("CUSTOMER.mdb"))) &&
                     m_control->errorString().contains(cause),
                 qPrintable(m_control->errorString()));
        // The check of what arrived has to come before the old table is touched, so its bytes must
        // be unchanged.
        QCOMPARE(TestEnvironment::readFile(pcFile("CUSTOMER.mdb")), good);
        // Hidden files are listed too, so a temporary file under a dotted name would show.
        // USERINFO.MDB keeps the case in which the step asked for it.
        QCOMPARE(QDir(m_pc).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"CUSTOMER.mdb", "PARTS.mdb", "USERINFO.MDB"}));
    }

    void receivedTableLeavesNoStaleJournalBehind()
    {
        QVERIFY(TestEnvironment::makeTable(QStringLiteral("CUSTOMER"), pcFile("CUSTOMER.mdb")));
        // Left by a program that died while it wrote the old table: played into the new one, they
        // would spoil it.
        for (const char* leftover : {"CUSTOMER.mdb-journal", "CUSTOMER.mdb-wal"})
            QVERIFY(TestEnvironment::writeFile(pcFile(leftover), QByteArray(4096, 'x')));
        {
            ScriptedHost host(*m_control, m_pc, {from("CUSTOMER.mdb")});
            const DeviceRun run = runHandheld({QStringLiteral("sync"), m_device});
            QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
            QCOMPARE(host.log, (QStringList{"1", "3:1", "2"}));
        }
        // The two leftovers must be gone. SQLite finds such files by the name of the database
        // alone, so they would be taken to belong to the new table.
        QCOMPARE(QDir(m_pc).entryList(QDir::Files | QDir::Hidden), (QStringList{"CUSTOMER.mdb", "PARTS.mdb"}));
        QCOMPARE(TestEnvironment::readFile(pcFile("CUSTOMER.mdb")),
                 TestEnvironment::readFile(deviceFile(QStringLiteral("CUSTOMER.mdb"))));
    }

    void handheldLeavesOnlyAfterTheEndWasHandled()
    {
        ScriptedHost host(*m_control, m_pc, {from(QStringLiteral("USERINFO.mdb"))});
        QProcess* device = nullptr;
        bool runningAtEnd = false;
        // Waits a while inside the end notification and then looks whether the command is still
        // there. qWait keeps the event loop running, so QProcess would notice an early exit. The
        // pointer is filled in further down, before the process starts.
        host.atEnd = [&] {
            QTest::qWait(300);
            runningAtEnd = device && device->state() == QProcess::Running;
        };
        QProcess process;
        device = &process;
        QSignalSpy finished(&process, &QProcess::finished);
        process.start(handheldProgram(), {QStringLiteral("sync"), m_device});
        QVERIFY(finished.wait(20000));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(host.log, QStringList({"1", "3:1", "2"}));
        QVERIFY(runningAtEnd);
    }

    void failAndDropAtEachPosition_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("notifications");
        QTest::addColumn<QStringList>("results"); // last word of each device line
        // Entry 0 of the notifications is the start, so transfer n stands at index n there but at
        // n - 1 in the results. For n = 2, fail gives 1, 3:1, 3:0, 3:1, 2 with ok, failed, ok and
        // exit code 0; drop gives 1, 3:1, 3:0, 3:0, 2 with ok, dropped and exit code 1.
        for (int n = 1; n <= 3; ++n) {
            QStringList notifications{"1", "3:1", "3:1", "3:1", "2"};
            notifications[n] = "3:0";
            QStringList results{"ok", "ok", "ok"};
            results[n - 1] = "failed";
            QTest::addRow("fail %d", n) << "--fail" << n << 0 << notifications << results;
            // After a pulled cable every later request fails at once.
            for (int later = n + 1; later <= 3; ++later)
                notifications[later] = "3:0";
            // The device prints nothing for requests after the drop, so the list ends with the
            // dropped one.
            results = results.mid(0, n);
            results[n - 1] = "dropped";
            QTest::addRow("drop %d", n) << "--drop" << n << 1 << notifications << results;
        }
    }
    void failAndDropAtEachPosition()
    {
        QFETCH(QString, option);
        QFETCH(int, position);
        QFETCH(int, exitCode);
        QFETCH(QStringList, notifications);
        QFETCH(QStringList, results);
        // The program's older customer table must survive a failed or broken transfer.
        QVERIFY(TestEnvironment::makeTable(QStringLiteral("CUSTOMER"), pcFile("CUSTOMER.mdb")));
        QVERIFY(fillCustomers(pcFile("CUSTOMER.mdb"), 10, QStringLiteral("older")));
        const QByteArray olderCustomers = TestEnvironment::readFile(pcFile("CUSTOMER.mdb"));
        const QByteArray deviceParts = TestEnvironment::readFile(deviceFile("PARTS.mdb"));
        // The extra rows make the program's parts differ from the device's. Without them the check
        // below could not tell whether the table had arrived.
        QVERIFY(fillCustomers(pcFile("PARTS.mdb"), 3, QStringLiteral("pc"))); // not what the device has
        {
            ScriptedHost host(*m_control, m_pc,
                              {to(QStringLiteral("PARTS.MDB")), from(QStringLiteral("CUSTOMER.mdb")),
                               from(QStringLiteral("USERINFO.mdb"))});
            const DeviceRun run = runHandheld({QStringLiteral("sync"), m_device, option, QString::number(position)});
            QCOMPARE(run.exitCode, exitCode);
            // A pulled cable reaches the program a moment after the handheld has gone.
            QTRY_COMPARE(host.log, notifications);
            QVERIFY(!host.reentered);
            QStringList lastWords;
            // Counted from 0, field 4 is the outcome: in "from-handheld CUSTOMER 0 bytes failed
            // (version 6.2)" it is "failed".
            for (const QString& line : run.lines)
                lastWords << line.section(QLatin1Char(' '), 4, 4);
            QCOMPARE(lastWords, results);
        }
        // Customers are the second transfer, parts the first. Both comparisons work in two
        // directions: the old bytes must still be there after a failure and must have been
        // replaced after a success.
        const bool customersArrived = notifications.at(2) == "3:1";
        QCOMPARE(TestEnvironment::readFile(pcFile("CUSTOMER.mdb")) == olderCustomers, !customersArrived);
        if (!customersArrived) {
            TableFile older;
            QVERIFY2(older.open(pcFile("CUSTOMER.mdb")), qPrintable(older.errorString()));
        }
        const bool partsArrived = notifications.at(1) == "3:1";
        QCOMPARE(TestEnvironment::readFile(deviceFile("PARTS.mdb")) == deviceParts, !partsArrived);
        // No half-written files are left beside the tables.
        QCOMPARE(QDir(m_pc).entryList(QDir::Files).filter(QStringLiteral("CUSTOMER")),
                 QStringList{QStringLiteral("CUSTOMER.mdb")});
        // The five tables that init made, and nothing beside them.
        QCOMPARE(QDir(m_device).entryList(QDir::Files).size(), 5);
        expectPlainHotSyncWorks();
    }

    void misbehavingDevice_data()
    {
        QTest::addColumn<QByteArray>("answer"); // sent once the request has arrived
        QTest::addColumn<bool>("introduce");
        QTest::addColumn<bool>("hangUp"); // the device hangs up right after its answer
        using LinkProtocol::FrameType;
        // Announces a table of 2 to the power of 40 bytes, about a million megabytes, without
        // sending any of it. The control must give up and not wait for it or make room.
        const QByteArray hugeResult = LinkProtocol::encode(LinkProtocol::Result{1, true, 1LL << 40, {}});
        // The length is passed because the text starts with zero bytes, where a plain C string
        // would end.
        QTest::newRow("garbage") << QByteArray("\x00\x00\x00\x04\x99garbage", 12) << true << false;
        QTest::newRow("text instead of frames") << QByteArray("HELLO PROGRAM, HERE IS YOUR TABLE\n") << true << false;
        QTest::newRow("oversized message")
            << frame(FrameType::Data, QByteArray()).replace(0, 4, QByteArray("\x10\x00\x00\x00", 4)) << true << false;
        QTest::newRow("oversized table") << frame(FrameType::Result, hugeResult) << true << false;
        QTest::newRow("malformed result") << frame(FrameType::Result, QByteArray("xyz")) << true << false;
        // The other results here answer request 1. A 77 answers nothing the control has asked, so
        // it must not count as the result.
        QTest::newRow("result for another request")
            << frame(FrameType::Result, LinkProtocol::encode(LinkProtocol::Result{77, false, 0, {}})) << true << false;
        // No bytes are sent at all, so it is the request timeout that has to end this one.
        QTest::newRow("silent device") << QByteArray() << true << false;
        QTest::newRow("garbage instead of a greeting") << QByteArray("\x00\x00\x00\x01\x01x", 6) << false << false;
        QTest::newRow("no greeting at all") << QByteArray() << false << false;
        // Half a message and then nothing: the link is broken at once, the half never taken as whole.
        const QByteArray okResult = LinkProtocol::encode(LinkProtocol::Result{1, true, 0, {}});
        // The first of these loses the end of a message whose header is whole, the next one stops
        // inside the header itself.
        QTest::newRow("half a result, then gone") << frame(FrameType::Result, okResult).chopped(3) << true << true;
        QTest::newRow("half a header, then gone") << frame(FrameType::Result, okResult).left(3) << true << true;
        QTest::newRow("half a greeting, then gone")
            << frame(FrameType::Hello, LinkProtocol::encode(LinkProtocol::Hello{QStringLiteral("QN27"), {}})).chopped(2)
            << false << true;
    }
    void misbehavingDevice()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, introduce);
        QFETCH(bool, hangUp);
        QVERIFY(TestEnvironment::makeTable(QStringLiteral("CUSTOMER"), pcFile("CUSTOMER.mdb")));
        const QByteArray older = TestEnvironment::readFile(pcFile("CUSTOMER.mdb"));
        {
            ScriptedHost host(*m_control, m_pc, {from(QStringLiteral("CUSTOMER.mdb"))});
            // Lives in the same thread as the control, so each wait for an answer has to go
            // through the event loop, as the QTRY macros do.
            LocalStreamSocket device;
            device.connectToServer(LinkProtocol::socketPath());
            QVERIFY(device.waitForConnected(2000));
            if (introduce) {
                device.write(
                    LinkProtocol::frame(LinkProtocol::FrameType::Hello,
                                        LinkProtocol::encode(LinkProtocol::Hello{QStringLiteral("QN27"), {}})));
                // Welcome and the request.
                QTRY_VERIFY(device.bytesAvailable() > 2 * LinkProtocol::kHeaderSize);
            }
            // Sent after the request has come in, or, without a greeting, as the first thing the
            // control hears. For the silent rows this writes nothing.
            device.write(answer);
            device.flush();
            if (hangUp)
                device.disconnectFromServer();
            if (introduce) {
                // Once greeted, the host must see a complete HotSync: its request fails and the
                // end follows.
                QTRY_COMPARE(host.log, QStringList({"1", "3:0", "2"}));
                QVERIFY(!host.reentered);
            }
            // Whatever the device did, the link must be closed by now, and in the rows without a
            // hang-up it is the control that has to close it.
            QTRY_COMPARE(device.state(), LocalStreamSocket::State::Unconnected);
            QVERIFY(!m_control->isHotSyncRunning());
            if (hangUp)
                QTRY_COMPARE(m_control->errorString(), QStringLiteral("The handheld link was broken"));
            // Without a proper greeting no HotSync has begun, so the host must not hear of one.
            if (!introduce)
                QCOMPARE(host.log, QStringList());
        }
        QCOMPARE(TestEnvironment::readFile(pcFile("CUSTOMER.mdb")), older);
        expectPlainHotSyncWorks();
    }

    void secondDeviceIsRefused()
    {
        {
            ScriptedHost host(*m_control, m_pc, {from(QStringLiteral("CUSTOMER.mdb"))});
            // Raised from 400 ms, because the first device leaves its request unanswered and must
            // still hold the link while the second command starts up and is turned away.
            m_control->setRequestTimeout(3000);
            LocalStreamSocket first;
            first.connectToServer(LinkProtocol::socketPath());
            QVERIFY(first.waitForConnected(2000));
            first.write(LinkProtocol::frame(LinkProtocol::FrameType::Hello,
                                            LinkProtocol::encode(LinkProtocol::Hello{QStringLiteral("QN27"), {}})));
            // The start notification shows that the control has taken the first device.
            QTRY_COMPARE(host.log, QStringList{"1"});
            const DeviceRun second = runHandheld({QStringLiteral("sync"), m_device});
            QCOMPARE(second.exitCode, 1);
            QVERIFY2(second.errors.contains(QStringLiteral("refused")), qPrintable(second.errors));
            first.abort();
            // The log has a single start, so the host learned nothing of the second device. The
            // broken connection fails the open request and ends the HotSync.
            QTRY_COMPARE(host.log, QStringList({"1", "3:0", "2"}));
        }
        expectPlainHotSyncWorks();
    }

    void noProgramMeansExitTwo()
    {
        // With the control switched off nobody listens on the link. The command gives up after the
        // 1 second of --wait, and its code 2 differs from the 1 of a refused or dropped HotSync.
        m_control->setEnabled(false);
        const DeviceRun run = runHandheld({QStringLiteral("sync"), m_device, QStringLiteral("--wait"), "1"});
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.lines.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLink)
#include "test_link.moc"
