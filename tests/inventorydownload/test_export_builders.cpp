/*
 * Runs the parts and the customer build on a generated export and checks the sequence of progress
 * reports that comes back. One flag from the data function picks the export's layout, its file
 * name and the build that is called. The progress callback collects pairs of bytes read and file
 * size, and these are examined after the build has ended, so a failed build shows its log entry
 * first.
 */
#include "ExportInventoryBuilders.h"
#include "FixedClock.h"
#include "SyncLog.h"
#include "TestEnvironment.h"

#include <QFileInfo>
#include <QTest>

// The builders the installed program runs report how far they have read each export, through
// the real parts and customer builders, so that the progress bar moves during a build.
class TestExportBuilders : public QObject
{
    Q_OBJECT

private slots:
    void eachBuildReportsItsReadingUpToTheWholeExport_data()
    {
        QTest::addColumn<bool>("parts");
        QTest::newRow("parts export") << true;
        QTest::newRow("customer export") << false;
    }
    void eachBuildReportsItsReadingUpToTheWholeExport()
    {
        QFETCH(bool, parts);
        TestEnvironment env;
        const QString app = env.file(QStringLiteral("app"));
        for (const QString& table :
             {QStringLiteral("PARTS.mdb"), QStringLiteral("ALT_PART.mdb"), QStringLiteral("CUSTOMER.mdb")}) {
            QVERIFY(TestEnvironment::copyInstalledTable(table, app + QLatin1Char('/') + table));
            QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("Empty/") + table,
                                                        app + QStringLiteral("/Empty/") + table));
        }
        // Large enough to be read in several pieces.
        QByteArray bytes = parts ? "PARTNUM\tAPARTNUM\tPARTNUM1\tDESC1\tDESC2\tPRICE\tLOC\tMIN\tMAX\r\n"
                                 : "ID\tNAME\tADDRESS\tCITY\tSTATE\tZIP\tPHONE\tCONTACT\r\n";
        // With 20000 lines of roughly 60 bytes either export comes to more than a megabyte,
        // several times the 256 KiB chunks in which the reader takes a file.
        for (int n = 0; n < 20000; ++n)
            bytes += parts ? QByteArray("P-%1\tXK\tK%1\tA description\tSecond line\t1.25\tBIN-1\t1\t9\r\n")
                                 .replace("%1", QByteArray::number(n))
                           : QByteArray("C%1\tCustomer name\t1 Main St\tSpringfield\tIL\t62701\t555-0100\tPat\r\n")
                                 .replace("%1", QByteArray::number(n));
        const QString exportFile =
            env.file(parts ? QStringLiteral("exports/parts.txt") : QStringLiteral("exports/customers.txt"));
        QVERIFY(TestEnvironment::writeFile(exportFile, bytes));

        // Both callbacks name the same file, because a row runs only one of the two builds.
        ExportInventoryBuilders builders(
            app, [&] { return exportFile; }, [&] { return exportFile; });
        QList<std::pair<qint64, qint64>> reported;
        builders.setProgress([&reported](qint64 read, qint64 size) { reported.append({read, size}); });
        FixedClock clock;
        SyncLog log(app, clock);
        builders.beforeBuild();
        QVERIFY2(parts ? builders.buildParts(log) : builders.buildCustomers(log), qPrintable(log.entry()));

        QVERIFY2(reported.size() > 1, qPrintable(QString::number(reported.size())));
        for (qsizetype i = 0; i < reported.size(); ++i) {
            // The size must be that of the whole file in each report, while the bytes read must
            // strictly rise; a report repeated at the same position fails here too.
            QCOMPARE(reported.at(i).second, qint64(bytes.size()));
            if (i > 0)
                QVERIFY(reported.at(i).first > reported.at(i - 1).first);
        }
        QCOMPARE(reported.last().first, qint64(bytes.size()));
    }
};

QTEST_GUILESS_MAIN(TestExportBuilders)
#include "test_export_builders.moc"
