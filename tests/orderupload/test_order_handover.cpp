#include "FixedClock.h"
#include "OrderHandover.h"
#include "ScriptedMessageBoxes.h"
#include "SyncLog.h"
#include "TableFile.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// Quennet's application folder and a handheld whose tables the test moves by hand, as the sync
// control would: received into the folder, and the table sent back applied on the handheld or not.
struct HotSyncs
{
    TestEnvironment env;
    QString app = env.file(QStringLiteral("app"));
    QString device = env.file(QStringLiteral("device"));
    FixedClock clock;
    SyncLog log{app, clock};
    ScriptedMessageBoxes boxes;
    OrderHandover handover{app, boxes};
    int index = 0;

    HotSyncs()
    {
        TestEnvironment::copyInstalledTable(QStringLiteral("Empty/ORDER.MDB"),
                                            app + QStringLiteral("/Empty/ORDER.MDB"));
        TestEnvironment::makeTable(QStringLiteral("CUSTOMER"), device + QStringLiteral("/CUSTOMER.mdb"));
        TestEnvironment::makeTable(QStringLiteral("ORDER"), device + QStringLiteral("/ORDER.mdb"));
        // C1 has a purchase order number, C2 has none yet.
        TestEnvironment::addRow(device + QStringLiteral("/CUSTOMER.mdb"), {"C1", "", "", "", "", "", "", "", "PO-1"});
        TestEnvironment::addRow(device + QStringLiteral("/CUSTOMER.mdb"), {"C2", "", "", "", "", "", "", ""});
    }
    void order(const QString& customer, const QString& part, const QString& quantity)
    {
        QVERIFY(TestEnvironment::addRow(device + QStringLiteral("/ORDER.mdb"), {customer, part, "", quantity}));
    }
    QString orderFile(int n) const { return env.file(QStringLiteral("orders/sales1-%1.txt").arg(n)); }
    // One HotSync up to the order table sent back; applied says whether the handheld took it.
    OrderBuild run(bool applied)
    {
        for (const char* table : {"CUSTOMER", "ORDER"}) {
            const QString received = app + QLatin1Char('/') + QLatin1String(table) + QStringLiteral(".MDB");
            QFile::remove(received);
            QFile::copy(device + QLatin1Char('/') + QLatin1String(table) + QStringLiteral(".mdb"), received);
        }
        QDir().mkpath(env.file(QStringLiteral("orders")));
        const OrderBuild built = handover.build(orderFile(++index), log);
        if (built.outcome != OrderBuild::Failed && applied) {
            QFile::remove(device + QStringLiteral("/ORDER.mdb"));
            QFile::copy(app + QLatin1Char('/') + built.tableToSend, device + QStringLiteral("/ORDER.mdb"));
        }
        return built;
    }
    // Every line of every order file written so far: purchase order number, customer, part and
    // quantity.
    QStringList delivered() const
    {
        QStringList lines;
        for (int n = 1; n <= index; ++n) {
            const QString text = QString::fromUtf8(TestEnvironment::readFile(orderFile(n)));
            for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
                lines.append(line.section(QLatin1Char('\t'), 0, 2) + QLatin1Char('\t') +
                             line.section(QLatin1Char('\t'), 4, 4));
        }
        lines.sort();
        return lines;
    }
    QStringList deviceOrders() const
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
        QVERIFY(h.log.entry().contains(OrderHandover::leftOutLogLine(3)));
        QCOMPARE(h.delivered(),
                 (QStringList{"PO-1\tC1\tP-1\t3", "PO-1\tC1\tP-1\t3", "PO-1\tC1\tP-1\t3", "PO-1\tC1\tP-2\t1"}));
        QCOMPARE(h.deviceOrders(), QStringList{"C2 P-9 4"});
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
        QVERIFY(h.log.entry().endsWith(OrderHandover::nothingNewLogLine() + QStringLiteral("\r\n")));
        h.handover.confirmed(h.log);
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
};

QTEST_GUILESS_MAIN(TestOrderHandover)
#include "test_order_handover.moc"
