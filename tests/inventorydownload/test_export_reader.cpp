/*
 * Writes small files with unusual line ends or contents, reads them back through ExportReader and
 * compares the records, or the error text, with what is expected. The helper read() turns a
 * failure into a record of its own, so both outcomes travel through the same list. The last test
 * takes CR line ends through CustomerBuilder into a real table file, to show that they survive the
 * whole build.
 */
#include "CustomerBuilder.h"
#include "ExportReader.h"
#include "FixedClock.h"
#include "SyncLog.h"
#include "TableFile.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QTest>

#include <sys/stat.h>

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
        // next() returns false at the end of the file and also on an error, so only hasError()
        // tells them apart. Records read before the error stay in front of it.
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
        // A last line without a break still counts as a record, and the value it lacks of the two
        // asked for comes back empty.
        QTest::newRow("CR alone, no final break") << QByteArray("H\rA\rB") << Records{{"A", ""}, {"B", ""}};
        QTest::newRow("CR alone, empty line") << QByteArray("H\rA\r\rB\r") << Records{{"A", ""}, {"", ""}, {"B", ""}};
        QTest::newRow("mixed") << QByteArray("H\r\nA\rB\nC\r\n") << Records{{"A", ""}, {"B", ""}, {"C", ""}};
        // Only CR followed by LF is one break. Here LF ends A, and the CR after it ends an empty
        // line, which gives the empty record before B.
        QTest::newRow("LF then CR are two breaks")
            << QByteArray("H\nA\n\rB") << Records{{"A", ""}, {"", ""}, {"B", ""}};
        QTest::newRow("header only, CR") << QByteArray("H1\tH2\r") << Records{};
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

    // What is no export fails at once with its cause, never a hang and never an empty table.
    void notAnExportFailsClearly_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // empty: a pipe by the export's name
        QTest::addColumn<QString>("cause");
        // Forty customers kept apart by a record-separator byte: one line, taken for the header.
        QByteArray records = "ID\tNAME";
        // The escape and the C stand in separate literals because C is a hex digit and would be
        // read as part of the escape.
        for (int i = 1; i <= 40; ++i)
            records += "\x1e"
                       "C" +
                       QByteArray::number(i) + "\tAcme";
        QTest::newRow("only line without its end") << records << QStringLiteral("no line end in %1");
        QTest::newRow("header without its end") << QByteArray("H1\tH2") << QStringLiteral("no line end in %1");
        QTest::newRow("a pipe") << QByteArray()
                                << QStringLiteral("Cannot open the export file %1: it is not a regular file");
    }
    void notAnExportFailsClearly()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, cause);
        TestEnvironment env;
        const QString path = env.file(QStringLiteral("customers.txt"));
        // Opening a pipe for reading normally blocks until someone opens it for writing, and here
        // nobody does, so a reader that simply opened it would hang the test.
        if (bytes.isEmpty())
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            QVERIFY(TestEnvironment::writeFile(path, bytes));
        const Records records = read(path, 2);
        QCOMPARE(records.size(), 1);
        QVERIFY2(records.at(0).at(0).contains(cause.arg(path)), qPrintable(records.at(0).at(0)));
    }

    void crLfSplitAcrossReadsIsOneBreak()
    {
        // The reader takes the file in chunks of 256 KiB: here the CR ends one chunk and its LF
        // starts the next.
        TestEnvironment env;
        const QString path = env.file(QStringLiteral("parts.txt"));
        // Offsets 0 to 262142 hold the header, the CR sits at 262143 as the last byte of the first
        // chunk and the LF at 262144. Counted as two breaks they would add an empty record before
        // A.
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
