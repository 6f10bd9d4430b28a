#include "CustomerBuilder.h"
#include "ExportReader.h"
#include "FixedClock.h"
#include "SyncLog.h"
#include "TableFile.h"
#include "TestEnvironment.h"

#include <QTest>

using Records = QList<QStringList>;

// The line ends of the business system's exports, whatever system wrote them.
class TestExportReader : public QObject
{
    Q_OBJECT

    static Records read(const QString& path, int valueCount)
    {
        ExportReader reader(valueCount);
        if (!reader.open(path) || !reader.skipHeader())
            return {{reader.errorString()}};
        Records records;
        while (reader.next())
            records.append(reader.values());
        if (reader.hasError())
            records.append({reader.errorString()});
        return records;
    }

private slots:
    void everyKindOfLineEnd_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Records>("expected");
        QTest::newRow("CR alone") << QByteArray("H1\tH2\rA\tB\rC\tD\r") << Records{{"A", "B"}, {"C", "D"}};
        QTest::newRow("CR alone, no final break") << QByteArray("H\rA\rB") << Records{{"A", ""}, {"B", ""}};
        QTest::newRow("CR alone, empty line") << QByteArray("H\rA\r\rB\r") << Records{{"A", ""}, {"", ""}, {"B", ""}};
        QTest::newRow("mixed") << QByteArray("H\r\nA\rB\nC\r\n") << Records{{"A", ""}, {"B", ""}, {"C", ""}};
        QTest::newRow("LF then CR are two breaks")
            << QByteArray("H\nA\n\rB") << Records{{"A", ""}, {"", ""}, {"B", ""}};
        QTest::newRow("header only, CR") << QByteArray("H1\tH2\r") << Records{};
        QTest::newRow("header only, no break") << QByteArray("H1\tH2") << Records{};
    }
    void everyKindOfLineEnd()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Records, expected);
        TestEnvironment env;
        const QString path = env.file(QStringLiteral("customers.txt"));
        QVERIFY(TestEnvironment::writeFile(path, bytes));
        QCOMPARE(read(path, 2), expected);
    }

    void crLfSplitAcrossReadsIsOneBreak()
    {
        // The reader takes the file in chunks of 256 KiB: here the CR ends one chunk and its LF
        // starts the next.
        TestEnvironment env;
        const QString path = env.file(QStringLiteral("parts.txt"));
        QVERIFY(TestEnvironment::writeFile(path, QByteArray(256 * 1024 - 1, 'H') + "\r\nA\r\nB"));
        QCOMPARE(read(path, 1), (Records{{"A"}, {"B"}}));
    }

    void customerExportWithCrLineEndsFillsTheTable()
    {
        TestEnvironment env;
        FixedClock clock;
        SyncLog log(env.file(QStringLiteral("app")), clock);
        for (const QString& name : {QStringLiteral("CUSTOMER.mdb"), QStringLiteral("Empty/CUSTOMER.mdb")})
            QVERIFY(TestEnvironment::copyInstalledTable(name, env.file(QStringLiteral("app/") + name)));
        const QString exportPath = env.file(QStringLiteral("exports/customers.txt"));
        QVERIFY(TestEnvironment::writeFile(exportPath, "ID\tNAME\rC1\tAcme\rC2\tBolt Co\r"));
        QVERIFY2(CustomerBuilder(env.file(QStringLiteral("app")), exportPath, log).build(), qPrintable(log.entry()));
        TableFile table;
        QVERIFY(table.open(env.file(QStringLiteral("app/CUSTOMER.mdb"))));
        QStringList rows;
        auto query = table.query(QStringLiteral("SELECT C_CUSTID, C_CUSTNAME FROM SFTable ORDER BY rowid"));
        while (query->next())
            rows.append(query->value(0).toString() + QLatin1Char('|') + query->value(1).toString());
        QCOMPARE(rows, (QStringList{"C1|Acme", "C2|Bolt Co"}));
    }
};

QTEST_GUILESS_MAIN(TestExportReader)
#include "test_export_reader.moc"
