#include "DeliveredOrderLines.h"
#include "FixedClock.h"
#include "OrderHandover.h"
#include "Outbox.h"
#include "ScriptedMessageBoxes.h"
#include "SyncLog.h"
#include "TableFile.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Quennet's application folder and a handheld whose tables the test moves by hand, as the sync
// control would: received into the folder, and the table sent back applied on the handheld or not.
struct HotSyncs
{
    TestEnvironment env;
    QString app = env.file(QStringLiteral("app"));
    QString deviceA = env.file(QStringLiteral("deviceA"));
    QString deviceB = env.file(QStringLiteral("deviceB"));
    QString device = deviceA; // the handheld that syncs next
    FixedClock clock;
    SyncLog log{app, clock};
    ScriptedMessageBoxes boxes;
    OrderHandover handover{app, boxes};
    int index = 0;

    HotSyncs()
    {
        TestEnvironment::copyInstalledTable(QStringLiteral("Empty/ORDER.MDB"),
                                            app + QStringLiteral("/Empty/ORDER.MDB"));
        for (const QString& folder : {deviceA, deviceB}) {
            TestEnvironment::makeTable(QStringLiteral("CUSTOMER"), folder + QStringLiteral("/CUSTOMER.mdb"));
            TestEnvironment::makeTable(QStringLiteral("ORDER"), folder + QStringLiteral("/ORDER.mdb"));
            // C1 has a purchase order number, C2 has none yet.
            TestEnvironment::addRow(folder + QStringLiteral("/CUSTOMER.mdb"),
                                    {"C1", "", "", "", "", "", "", "", "PO-1"});
            TestEnvironment::addRow(folder + QStringLiteral("/CUSTOMER.mdb"), {"C2", "", "", "", "", "", "", ""});
        }
    }
    QString deviceName() const { return device == deviceA ? QStringLiteral("Sam Sales") : QStringLiteral("Kim Sales"); }
    OrderHandoverRequest request(int n) const
    {
        return {orderFile(n), deviceName(), {QStringLiteral("email")}, QStringLiteral("example.com")};
    }
    // The files a HotSync receives, as the sync control puts them in place.
    void receive()
    {
        for (const char* table : {"CUSTOMER", "ORDER"}) {
            const QString received = app + QLatin1Char('/') + QLatin1String(table) + QStringLiteral(".MDB");
            QFile::remove(received);
            QFile::copy(device + QLatin1Char('/') + QLatin1String(table) + QStringLiteral(".mdb"), received);
        }
        QDir().mkpath(env.file(QStringLiteral("orders")));
    }
    void apply(const OrderBuild& built)
    {
        QFile::remove(device + QStringLiteral("/ORDER.mdb"));
        QFile::copy(app + QLatin1Char('/') + built.tableToSend, device + QStringLiteral("/ORDER.mdb"));
    }
    void order(const QString& customer, const QString& part, const QString& quantity)
    {
        QVERIFY(TestEnvironment::addRow(device + QStringLiteral("/ORDER.mdb"), {customer, part, "", quantity}));
    }
    QString orderFile(int n) const { return env.file(QStringLiteral("orders/sales1-%1.txt").arg(n)); }
    // One HotSync up to the order table sent back; applied says whether the handheld took it.
    OrderBuild run(bool applied, bool confirmed = false)
    {
        receive();
        const OrderBuild built = handover.build(request(++index), log);
        if (built.outcome != OrderBuild::Failed && applied)
            apply(built);
        if (built.outcome != OrderBuild::Failed && applied && confirmed)
            handover.confirmed(deviceName(), log);
        return built;
    }
    // Every line of every order file written so far: purchase order number, customer, part and
    // quantity.
    QStringList delivered() const
    {
        QStringList lines;
        for (int n = 1; n <= index; ++n) {
            if (!QFileInfo::exists(orderFile(n)))
                continue;
            const QString text = QString::fromUtf8(TestEnvironment::readFile(orderFile(n)));
            for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
                lines.append(line.section(QLatin1Char('\t'), 0, 2) + QLatin1Char('\t') +
                             line.section(QLatin1Char('\t'), 4, 4));
        }
        lines.sort();
        return lines;
    }
    QStringList deviceOrders() const { return ordersOn(device); }
    static QStringList ordersOn(const QString& device)
    {
        TableFile table;
        if (!table.open(device + QStringLiteral("/ORDER.mdb")))
            return {table.errorString()};
        QStringList rows;
        auto query = table.query(QStringLiteral("SELECT O_CUSTID, O_PARTNUM, O_ORDERQTY FROM SFTable"));
        while (query->next())
            rows.append(query->value(0).toString() + QLatin1Char(' ') + query->value(1).toString() + QLatin1Char(' ') +
                        query->value(2).toString());
        return rows;
    }
};

} // namespace

// Every order line reaches exactly one order file, whatever step of a HotSync fails.
class TestOrderHandover : public QObject
{
    Q_OBJECT

private slots:
    void linesTheHandheldStillHoldsAreLeftOutOnce()
    {
        HotSyncs h;
        h.order("C1", "P-1", "3");
        h.order("C1", "P-1", "3"); // the same line twice is two order lines
        h.order("C1", "P-2", "1");
        h.order("C2", "P-9", "4");
        QCOMPARE(h.run(false).outcome, OrderBuild::Written); // the table sent back never arrived
        h.order("C1", "P-1", "3");                           // entered once more after the HotSync
        const OrderBuild second = h.run(true);
        QCOMPARE(second.outcome, OrderBuild::Written);
        QCOMPARE(second.keptLines, 1);
        QVERIFY(
            h.log.entry().contains(QStringLiteral("Order lines already in an earlier order file, left out: 3\r\n")));
        QCOMPARE(h.delivered(),
                 (QStringList{"PO-1\tC1\tP-1\t3", "PO-1\tC1\tP-1\t3", "PO-1\tC1\tP-1\t3", "PO-1\tC1\tP-2\t1"}));
        QCOMPARE(h.deviceOrders(), QStringList{"C2 P-9 4"});
    }

    void theBuildTellsItsProgressThroughTheRequest()
    {
        HotSyncs h;
        h.order("C1", "P-1", "3");
        h.order("C2", "P-9", "4");
        h.order("C1", "P-2", "1");
        h.receive();
        QList<QPair<qint64, qint64>> reports;
        OrderHandoverRequest request = h.request(1);
        request.progress = [&reports](qint64 done, qint64 total) { reports.append({done, total}); };
        QCOMPARE(h.handover.build(request, h.log).outcome, OrderBuild::Written);
        QCOMPARE(reports, (QList<QPair<qint64, qint64>>{{0, 6}, {6, 6}}));
    }

    void nothingNewStillEmptiesTheHandheld()
    {
        HotSyncs h;
        h.order("C1", "P-1", "3");
        QCOMPARE(h.run(false).outcome, OrderBuild::Written);
        const OrderBuild second = h.run(true);
        QCOMPARE(second.outcome, OrderBuild::NothingNew);
        QCOMPARE(second.tableToSend, QStringLiteral("Empty/ORDER.MDB"));
        QVERIFY(!QFile::exists(h.orderFile(2)));
        QVERIFY(h.log.entry().endsWith(QStringLiteral("No new order lines: no order file written\r\n")));
        h.handover.confirmed(QStringLiteral("Sam Sales"), h.log);
        h.order("C1", "P-1", "3");
        QCOMPARE(h.run(true).outcome, OrderBuild::Written);
        QCOMPARE(h.delivered(), (QStringList{"PO-1\tC1\tP-1\t3", "PO-1\tC1\tP-1\t3"}));
    }

    void aTableAppliedBeforeTheLinkBrokeLosesNothing()
    {
        // The handheld took the table sent back, but its answer never came: the lines are gone from
        // it, and the same line entered again is a new order line.
        HotSyncs h;
        h.order("C1", "P-1", "3");
        h.order("C1", "P-2", "1");
        QCOMPARE(h.run(true).outcome, OrderBuild::Written);
        h.order("C1", "P-1", "3");
        QCOMPARE(h.run(true).outcome, OrderBuild::Written);
        QCOMPARE(h.delivered(), (QStringList{"PO-1\tC1\tP-1\t3", "PO-1\tC1\tP-1\t3", "PO-1\tC1\tP-2\t1"}));
    }

    void theBuildersOwnErrorsComeFirst()
    {
        // An order table that is no table file: the order file builder says so in its box, and
        // nothing is prepared or logged about lines kept on the handheld.
        HotSyncs h;
        h.order("C2", "P-9", "4");
        QVERIFY(TestEnvironment::writeFile(h.device + QStringLiteral("/ORDER.mdb"), "not a table"));
        QCOMPARE(h.run(true).outcome, OrderBuild::Failed);
        QCOMPARE(h.boxes.texts().size(), 1);
        QVERIFY2(h.boxes.texts().first().contains(QStringLiteral("ORDER.MDB")), qPrintable(h.boxes.texts().first()));
        QCOMPARE(h.log.entry(), QString());
        QVERIFY(!QFileInfo::exists(h.app + QStringLiteral("/Unsent")));
    }

    void noOrderFileWithoutTheTableToSendBack()
    {
        HotSyncs h;
        h.order("C1", "P-1", "3");
        h.order("C2", "P-2", "1"); // stays on the handheld: the table sent back must carry it
        // Something in the way of the table to send back.
        QVERIFY(TestEnvironment::writeFile(h.app + QStringLiteral("/Unsent"), "in the way"));
        QCOMPARE(h.run(true).outcome, OrderBuild::Failed);
        QVERIFY(!QFile::exists(h.orderFile(1)));
        QVERIFY(h.log.entry().startsWith(QStringLiteral("Error: ")));
        QCOMPARE(h.deviceOrders(), (QStringList{"C1 P-1 3", "C2 P-2 1"}));
    }

    void oneHandheldsHotSyncLeavesAnothersRecordAlone()
    {
        HotSyncs h;
        h.order("C1", "P-1", "3");
        QCOMPARE(h.run(false).outcome, OrderBuild::Written); // A's table sent back is refused
        h.device = h.deviceB;
        h.order("C1", "P-7", "2");
        QCOMPARE(h.run(true, true).outcome, OrderBuild::Written); // B syncs cleanly
        h.device = h.deviceA;
        h.order("C1", "P-2", "1");
        QCOMPARE(h.run(true, true).outcome, OrderBuild::Written); // A again: its first line is left out
        QVERIFY(h.log.entry().contains(QStringLiteral("Order lines already in an earlier order file, left out: 1")));
        QCOMPARE(h.delivered(), (QStringList{"PO-1\tC1\tP-1\t3", "PO-1\tC1\tP-2\t1", "PO-1\tC1\tP-7\t2"}));
        QCOMPARE(HotSyncs::ordersOn(h.deviceA), QStringList());
        QCOMPARE(HotSyncs::ordersOn(h.deviceB), QStringList());
    }

    void aRecordThatCannotBeReadStopsTheBuild()
    {
        // In doubt nothing is built: a repeat would be a second delivery of the same order.
        HotSyncs h;
        h.order("C1", "P-1", "3");
        QCOMPARE(h.run(false).outcome, OrderBuild::Written);
        const QStringList records = DeliveredOrderLines(h.app, QStringLiteral("Sam Sales")).records();
        QCOMPARE(records.size(), 1);
        QVERIFY(TestEnvironment::writeFile(records.first(), "damaged"));
        h.order("C1", "P-2", "1");
        QCOMPARE(h.run(true).outcome, OrderBuild::Failed);
        QVERIFY(!QFile::exists(h.orderFile(2)));
        QVERIFY(h.log.entry().contains(QStringLiteral("Error: The order lines delivered before cannot be compared")));
        QCOMPARE(h.boxes.texts().size(), 1);
        QVERIFY(h.boxes.texts().first().contains(QStringLiteral("the handheld keeps its lines")));
        QCOMPARE(h.deviceOrders(), (QStringList{"C1 P-1 3", "C1 P-2 1"}));
    }

    void aStopAtAnyStepLeavesEveryLineInExactlyOneOrderFile_data()
    {
        QTest::addColumn<int>("step");
        QTest::newRow("order file written, unnamed") << int(OrderHandover::Step::OrderFileWritten);
        QTest::newRow("table to send back written") << int(OrderHandover::Step::TableToSendWritten);
        QTest::newRow("lines recorded") << int(OrderHandover::Step::LinesRecorded);
        QTest::newRow("deliveries waiting") << int(OrderHandover::Step::DeliveriesWaiting);
        QTest::newRow("order file published") << int(OrderHandover::Step::OrderFilePublished);
        QTest::newRow("record marked") << int(OrderHandover::Step::RecordMarked);
    }
    void aStopAtAnyStepLeavesEveryLineInExactlyOneOrderFile()
    {
        QFETCH(int, step);
        HotSyncs h;
        h.order("C1", "P-1", "3");
        h.order("C1", "P-2", "1");
        h.order("C2", "P-9", "4");
        h.receive();
        // The program is killed right after the step: a child process runs the build and ends there.
        const pid_t child = ::fork();
        if (child == 0) {
            h.handover.setStepObserver([step](OrderHandover::Step reached) {
                if (int(reached) == step)
                    ::_exit(0);
            });
            h.handover.build(h.request(1), h.log);
            ::_exit(1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        h.index = 1;
        const bool published = step >= int(OrderHandover::Step::OrderFilePublished);
        QCOMPARE(QFileInfo::exists(h.orderFile(1)), published);
        QCOMPARE(Outbox(h.app).entries().size(), step >= int(OrderHandover::Step::DeliveriesWaiting) ? 1 : 0);

        // The program starts again; the handheld still holds its lines, and one more.
        ScriptedMessageBoxes boxes;
        OrderHandover restarted(h.app, boxes);
        QVERIFY(restarted.tidy());
        h.order("C1", "P-3", "5");
        h.receive();
        const OrderBuild built = restarted.build(h.request(++h.index), h.log);
        QCOMPARE(built.outcome, OrderBuild::Written);
        h.apply(built);
        restarted.confirmed(QStringLiteral("Sam Sales"), h.log);
        QCOMPARE(h.delivered(), (QStringList{"PO-1\tC1\tP-1\t3", "PO-1\tC1\tP-2\t1", "PO-1\tC1\tP-3\t5"}));
        QCOMPARE(h.deviceOrders(), QStringList{"C2 P-9 4"});
        if (published) // the stopped build's order file is whole: both of its lines
            QCOMPARE(TestEnvironment::readFile(h.orderFile(1)).count("\r\n"), 2);
        QVERIFY(DeliveredOrderLines(h.app, QStringLiteral("Sam Sales")).records().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestOrderHandover)
#include "test_order_handover.moc"
