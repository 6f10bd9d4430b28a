/*
 * Checks which received order lines UnsentOrderLines keeps for the handheld and which table it
 * then offers to send back. The tests build a small application folder, call prepare() and compare
 * its count with the tables on disk. A line stays when its customer has no purchase order number
 * or cannot be found. tableToSend() is asked after prepare(), because the answer depends on
 * whether lines were kept.
 */
#include "TableFile.h"
#include "TestEnvironment.h"
#include "UnsentOrderLines.h"

#include <QFile>
#include <QTest>

class TestUnsentOrderLines : public QObject
{
    Q_OBJECT

    static void addCustomer(TableFile& table, const QString& id, const QVariant& po)
    {
        auto rows = table.appender();
        rows->setValue(QStringLiteral("C_CUSTID"), id);
        rows->setValue(QStringLiteral("C_CUSTPO"), po);
        QVERIFY(rows->update());
    }
    // The customer is a QVariant so that a line can also have a null customer. The date is fixed
    // because partsIn expects it again.
    static void addOrderLine(TableFile& table, const QVariant& customer, const QString& part, int quantity)
    {
        auto rows = table.appender();
        rows->setValue(QStringLiteral("O_CUSTID"), customer);
        rows->setValue(QStringLiteral("O_PARTNUM"), part);
        rows->setValue(QStringLiteral("O_ORDERQTY"), quantity);
        rows->setValue(QStringLiteral("O_ORDRDATE"), QDate(2026, 12, 1));
        QVERIFY(rows->update());
    }

    // An application folder with customers C1 (with a purchase order number) and C2 (without).
    static void makeTables(TestEnvironment& env, const QList<QPair<QVariant, QString>>& lines)
    {
        QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("Empty/ORDER.MDB"),
                                                    env.file(QStringLiteral("Empty/ORDER.MDB"))));
        QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("CUSTOMER.mdb"),
                                                    env.file(QStringLiteral("CUSTOMER.MDB"))));
        QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("Empty/ORDER.MDB"),
                                                    env.file(QStringLiteral("ORDER.MDB"))));
        TableFile customers;
        QVERIFY(customers.open(env.file(QStringLiteral("CUSTOMER.MDB"))));
        addCustomer(customers, QStringLiteral("C1"), QStringLiteral("PO-1"));
        addCustomer(customers, QStringLiteral("C2"), QVariant());
        TableFile orders;
        QVERIFY(orders.open(env.file(QStringLiteral("ORDER.MDB"))));
        // The quantity 3 is the value partsIn looks for; change both together.
        for (const auto& line : lines)
            addOrderLine(orders, line.first, line.second, 3);
    }

    // Returns the part numbers found, with a marker text in the list when something is wrong, so
    // that a plain comparison of lists fails and shows what happened.
    static QStringList partsIn(const QString& path)
    {
        TableFile table;
        if (!table.open(path))
            return {QStringLiteral("cannot open")};
        QStringList parts;
        auto query = table.query(QStringLiteral("SELECT O_PARTNUM, O_ORDERQTY, O_ORDRDATE FROM SFTable"));
        while (query->next()) {
            parts.append(query->value(0).toString());
            if (query->value(1).toInt() != 3 || query->value(2).toDate() != QDate(2026, 12, 1))
                parts.append(QStringLiteral("values changed"));
        }
        return parts;
    }

private slots:
    void linesWithoutPurchaseOrderStay()
    {
        TestEnvironment env;
        // P1 and P5 leave with the order file: c1 finds customer C1 despite its lower case. P2
        // stays for want of a purchase order number, P3 because its customer is null and P4
        // because C9 is not in the customer table, which makes 3.
        makeTables(env, {{QStringLiteral("c1"), QStringLiteral("P1")},
                         {QStringLiteral("C2"), QStringLiteral("P2")},
                         {QVariant(), QStringLiteral("P3")},
                         {QStringLiteral("C9"), QStringLiteral("P4")},
                         {QStringLiteral("C1"), QStringLiteral("P5")}});
        UnsentOrderLines unsent(env.path());
        QCOMPARE(unsent.prepare(), 3);
        QCOMPARE(unsent.tableToSend(), QStringLiteral("Unsent/ORDER.MDB"));
        QCOMPARE(partsIn(env.file(QStringLiteral("Unsent/ORDER.MDB"))), (QStringList{"P2", "P3", "P4"}));
        // The empty table must gain no lines, as it is what goes back when nothing is kept. An
        // unreadable file would not pass, since partsIn then returns a marker.
        QCOMPARE(partsIn(env.file(QStringLiteral("Empty/ORDER.MDB"))), QStringList());
    }

    void allLinesInTheOrderFileSendTheEmptyTable()
    {
        TestEnvironment env;
        makeTables(env, {{QStringLiteral("C1"), QStringLiteral("P1")}});
        // A table left by an earlier HotSync must not go back this time.
        QVERIFY(TestEnvironment::writeFile(env.file(QStringLiteral("Unsent/ORDER.MDB")), "old"));
        UnsentOrderLines unsent(env.path());
        // Zero means that no line was kept and is not a failure, which is reported as -1.
        QCOMPARE(unsent.prepare(), 0);
        QCOMPARE(unsent.tableToSend(), QStringLiteral("Empty/ORDER.MDB"));
    }

    void missingOrderTableFails()
    {
        TestEnvironment env;
        makeTables(env, {});
        // The customer table and the empty order table remain, so the missing order table is the
        // only cause of the failure.
        QFile::remove(env.file(QStringLiteral("ORDER.MDB")));
        UnsentOrderLines unsent(env.path());
        QCOMPARE(unsent.prepare(), -1);
        // Compared without regard to case, so the message may write the file name either way.
        QVERIFY(unsent.errorString().contains(QStringLiteral("order.mdb"), Qt::CaseInsensitive));
    }
};

QTEST_GUILESS_MAIN(TestUnsentOrderLines)
#include "test_unsent_order_lines.moc"
