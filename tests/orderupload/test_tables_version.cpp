/*
 * Checks how TablesVersion::chooseDataFolder brings a data folder to a newer table layout without
 * losing order lines. The helpers build table files from SQL definitions and read them back as
 * text: rows, column names, the stored definition, or a snapshot of a whole folder. Most tests
 * first fill a folder in today's layout and put tables of the next layout in the shared folder.
 * They then call chooseDataFolder with version 2 and compare the files with what was read before.
 * That order matters: the rows, times and bytes to compare with must be read before the call,
 * since it rewrites files in place.
 */
#include "DataFolder.h"
#include "DeliveredOrderLines.h"
#include "FolderPaths.h"
#include "TableFile.h"
#include "TablesVersion.h"
#include "TestEnvironment.h"
#include "UnsentOrderLines.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sqlite3.h>

namespace {

// Each file under folder with its bytes and time: what a start that changes nothing leaves as is.
QMap<QString, QPair<QByteArray, QDateTime>> snapshot(const QString& folder)
{
    // Sorted by relative path, so two snapshots compare equal whatever order the directory
    // iterator yields the files in.
    QMap<QString, QPair<QByteArray, QDateTime>> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path),
                     {TestEnvironment::readFile(path), QFileInfo(path).lastModified()});
    }
    return files;
}

// The rows of a table file, each as its row number and the stored values of columns, quoted as
// SQL writes them (so text, numbers and nulls are told apart).
QStringList storedRows(const QString& path, const QStringList& columns)
{
    // A file that cannot be opened gives its error text as the only entry, so a failed comparison
    // shows the reason in the test output.
    TableFile table;
    if (!table.open(path))
        return {table.errorString()};
    // quote() turns a null into the text NULL. Without it a single null column would make the
    // whole || expression null and the row would be lost from the comparison. Row 2 with only
    // O_PARTNUM asked for reads 2:'NUT-4'.
    QStringList quoted;
    for (const QString& column : columns)
        quoted.append(QStringLiteral("quote(%1)").arg(column));
    auto query = table.query(QStringLiteral("SELECT rowid || ':' || %1 FROM SFTable ORDER BY rowid")
                                 .arg(quoted.join(QStringLiteral(" || ',' || "))));
    QStringList rows;
    while (query->next())
        rows.append(query->value(0).toString());
    // next() returning false ends the loop both at the last row and on a failure, so the error is
    // checked afterwards and added as an extra entry.
    if (query->hasError())
        rows.append(query->errorString());
    return rows;
}

// SQLite keeps the text of the CREATE TABLE statement in sqlite_master, so comparing it also
// catches differences in types and constraints that column names alone would not show.
QString definitionOf(const QString& path)
{
    TableFile table;
    if (!table.open(path))
        return table.errorString();
    auto query = table.query(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'SFTable'"));
    return query->next() ? query->value(0).toString() : query->errorString();
}

// Gives the names in table order, or an empty list if the file cannot be opened.
QStringList columnsOf(const QString& path)
{
    TableFile table;
    QStringList names;
    if (table.open(path)) {
        for (const ColumnInfo& column : table.columns())
            names.append(column.name);
    }
    return names;
}

// Runs the SQL of definitionFile in the database at target, which is created if it does not exist.
// The definition is opened first, so a missing one leaves no folder or file behind.
bool makeTableFrom(const QString& definitionFile, const QString& target)
{
    QFile definition(definitionFile);
    // SQLite creates the database file but not its parent folders, such as Empty/, so they are
    // made here.
    if (!definition.open(QIODevice::ReadOnly) || !QDir().mkpath(QFileInfo(target).absolutePath()))
        return false;
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(QFile::encodeName(target).constData(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, definition.readAll().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // The handle has to be closed even when sqlite3_open failed, as it usually hands one out then
    // too; closing a null handle does nothing.
    sqlite3_close(db);
    return ok;
}

// The installed tables of a program whose definitions are one version newer than today's: those of
// next-tables/ (ORDER and PARTS with a column added), the others as today.
bool makeNextInstallation(const QString& folder)
{
    for (const QString& name : DataFolder::installedTables()) {
        // Only the base name selects the definition: Empty/ORDER.MDB and a top-level ORDER.MDB
        // would both lead to ORDER.sql.
        const QString table = QFileInfo(name).completeBaseName().toUpper();
        QString definition = QStringLiteral(TESTS_SOURCE_DIR "/next-tables/%1.sql").arg(table);
        if (!QFileInfo::exists(definition))
            definition = QStringLiteral(SCHEMA_DIR "/%1.sql").arg(table);
        if (!makeTableFrom(definition, FolderPaths::join(folder, name)))
            return false;
    }
    return true;
}

} // namespace

// Each test works in its own TestEnvironment, so no test sees files of another. The version a
// program knows is passed as the number 2, with an installation to match, so the tests do not
// depend on the version of the real program.
class TestTablesVersion : public QObject
{
    Q_OBJECT

    struct Folders
    {
        // The places chooseDataFolder has to choose from: the executable's folder, the shared
        // installed tables and the per-user folder.
        DataFolder::Locations at;
        QString data;       // the per-user data folder, ending in '/'
        QString orderFile;  // the order file the delivered record names
        QStringList common; // the order table's columns of today, which the next layout keeps
    };

    // A data folder as today's program leaves it after a HotSync whose table sent back was not
    // confirmed: no version recorded, the installed tables, a customer and order table received,
    // the lines kept for the handheld (Unsent/) and those of the order file (Delivered/).
    static void makeTodaysFolder(TestEnvironment& env, Folders& f)
    {
        f.at = {env.file(QStringLiteral("bin")), env.file(QStringLiteral("share/binstocking")),
                env.file(QStringLiteral("data/binstocking"))};
        f.data = f.at.perUserFolder + QLatin1Char('/');
        // The executable's folder exists but holds no tables, so the per-user folder is the one to
        // be chosen.
        QVERIFY(QDir().mkpath(f.at.executableFolder));
        for (const QString& name : DataFolder::installedTables())
            QVERIFY(TestEnvironment::copyInstalledTable(name, f.data + name));
        // Read while the table still has today's layout; the same list later reads upgraded
        // tables, leaving the added column out.
        f.common = columnsOf(f.data + QStringLiteral("Empty/ORDER.MDB"));

        TableFile customers;
        QVERIFY(customers.open(f.data + QStringLiteral("CUSTOMER.mdb")));
        // The purchase order number decides where a line goes: C1 has one, so its lines belong to
        // the order file, while C2 has none, so its line stays for the handheld.
        for (const auto& [id, po] : {std::pair{"C1", QVariant(QStringLiteral("PO-1"))}, std::pair{"C2", QVariant()}}) {
            auto row = customers.appender();
            row->setValue(QStringLiteral("C_CUSTID"), QString::fromLatin1(id));
            row->setValue(QStringLiteral("C_CUSTPO"), po);
            QVERIFY(row->update());
        }
        customers.close();
        QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("Empty/ORDER.MDB"), f.data + "ORDER.MDB"));
        TableFile orders;
        QVERIFY(orders.open(f.data + QStringLiteral("ORDER.MDB")));
        // Every kind of value: text with quotes, whole numbers, fractions, dates and nulls.
        const QList<QVariantList> lines{
            {"C1", "BOLT-10", "XK-10", 5, "Bolt \"M10\"", QVariant(), 0.25, 1.25, "BIN-1",
             QDateTime(QDate(2026, 12, 1), QTime(9, 30)), QVariant(), 10, 100},
            {"C2", "NUT-4", QVariant(), 12, "Nut", "it's zinc", 3, 36, QVariant(), QDateTime(QDate(2026, 12, 2), {}),
             QDateTime(QDate(2026, 12, 24), QTime(8, 0)), QVariant(), 0},
            {"C1", "WASHER", "W", 1, "", "", 0.1, 0.1, "BIN-3", QVariant(), QVariant(), 1, 2},
        };
        // Values are set by position, so each list must follow the column order of the order
        // table. The rows get the numbers 1 to 3, and row 2 is the only one for C2.
        for (const QVariantList& line : lines) {
            auto row = orders.appender();
            row->addNew();
            for (int i = 0; i < line.size(); ++i)
                QVERIFY(row->setValue(i, line.at(i)));
            QVERIFY2(row->update(), qPrintable(row->errorString()));
        }
        orders.close();

        UnsentOrderLines unsent(f.data);
        // Only the NUT-4 line of C2 is kept, which leaves the BOLT-10 and WASHER lines of C1 for
        // the delivered record.
        QCOMPARE(unsent.prepare(), 1);
        f.orderFile = env.file(QStringLiteral("orders/sam-1.txt"));
        QVERIFY(TestEnvironment::writeFile(f.orderFile, "the order file"));
        DeliveredOrderLines delivered(f.data, QStringLiteral("Sam"));
        QVERIFY(delivered.record(f.orderFile, f.data + "ORDER.MDB", f.data + "CUSTOMER.mdb"));
        QVERIFY(delivered.markPublished(f.orderFile));
        QCOMPARE(delivered.records().size(), 1);

        // From here the shared tables are one layout ahead of the data folder, which is the state
        // a newly installed program finds.
        QVERIFY(makeNextInstallation(f.at.sharedTables));
        QVERIFY(!QFileInfo::exists(f.data + TablesVersion::fileName()));
    }

private slots:
    void aNewerProgramTakesTheNewLayoutAndKeepsEveryRecordedLine()
    {
        TestEnvironment env;
        Folders f;
        makeTodaysFolder(env, f);
        // A failed QVERIFY inside makeTodaysFolder returns only from that function, so the test
        // has to stop itself here.
        if (QTest::currentTestFailed())
            return;
        const QString unsentTable = f.data + QStringLiteral("Unsent/ORDER.MDB");
        const QString deliveredRecord = DeliveredOrderLines(f.data, QStringLiteral("Sam")).records().value(0);
        const QStringList unsentBefore = storedRows(unsentTable, f.common);
        const QStringList deliveredBefore = storedRows(deliveredRecord, f.common);
        QCOMPARE(unsentBefore.size(), 1);
        QCOMPARE(deliveredBefore.size(), 2);
        // Taken before the upgrade because rewriting the record must not change its modification
        // time, which is checked below.
        const QDateTime deliveredTime = QFileInfo(deliveredRecord).lastModified();
        const auto before = snapshot(f.data);

        const DataFolder::Choice choice = TablesVersion::chooseDataFolder(f.at, 2);
        QVERIFY2(choice.error.isEmpty(), qPrintable(choice.error));
        QCOMPARE(choice.folder, f.data);

        // The installed empty tables are the new program's.
        for (const QString& name : DataFolder::installedTables()) {
            if (name.startsWith(QLatin1String("Empty/")))
                QCOMPARE(TestEnvironment::readFile(f.data + name),
                         TestEnvironment::readFile(FolderPaths::join(f.at.sharedTables, name)));
        }
        // Tables built from the exports or received stay until the next HotSync replaces them.
        for (const char* name : {"PARTS.mdb", "ALT_PART.mdb", "CUSTOMER.mdb", "ORDER.MDB"})
            QCOMPARE(TestEnvironment::readFile(f.data + name), before.value(name).first);
        // Every recorded line kept, each value as stored, in the new layout.
        const QString nextLayout = definitionOf(f.data + QStringLiteral("Empty/ORDER.MDB"));
        // Makes sure the next layout really differs; if the definitions were the same, the layout
        // comparisons below would prove nothing.
        QVERIFY(nextLayout.contains(QLatin1String("O_NOTE")));
        for (const auto& [table, rows] :
             {std::pair{unsentTable, unsentBefore}, std::pair{deliveredRecord, deliveredBefore}}) {
            QCOMPARE(definitionOf(table), nextLayout);
            // The row numbers are part of the text, so this also fails if a line is renumbered or
            // reordered.
            QCOMPARE(storedRows(table, f.common), rows);
            // The added column is empty in every row.
            QStringList empty;
            // Keeps what stands before the first colon, the row number, so a row starting with
            // 1:'C1' becomes 1:NULL. Colons inside later values do no harm.
            for (const QString& row : rows)
                empty.append(row.section(QLatin1Char(':'), 0, 0) + QStringLiteral(":NULL"));
            QCOMPARE(storedRows(table, {QStringLiteral("O_NOTE")}), empty);
        }
        QCOMPARE(QFileInfo(deliveredRecord).lastModified(), deliveredTime);
        QCOMPARE(TestEnvironment::readFile(f.data + TablesVersion::fileName()), QByteArray("2\n"));

        // A second start changes nothing.
        const auto upgraded = snapshot(f.data);
        // The snapshot holds modification times too, so a file rewritten with the same bytes can
        // still show up as a change.
        const DataFolder::Choice again = TablesVersion::chooseDataFolder(f.at, 2);
        QVERIFY2(again.error.isEmpty(), qPrintable(again.error));
        QCOMPARE(snapshot(f.data), upgraded);

        // The handheld still holds the lines of the order file in the earlier layout (the table sent
        // back never reached it): they stay out of the next order file.
        DeliveredOrderLines delivered(f.data, QStringLiteral("Sam"));
        // The record is in the new layout while ORDER.MDB is still in the earlier one, so the
        // lines must match across layouts. Rows 1 and 3 of C1 go, and the line left over keeps its
        // row number 2.
        QCOMPARE(delivered.leaveOut(f.data + QStringLiteral("ORDER.MDB")), 2);
        QCOMPARE(storedRows(f.data + QStringLiteral("ORDER.MDB"), {QStringLiteral("O_PARTNUM")}),
                 QStringList{QStringLiteral("2:'NUT-4'")});
    }
    // Qt Test runs the test of the same name once for each row added here. %1 stands for the data
    // folder, which ends in a slash, so the file name can follow it directly.
    void aFolderOfAnotherVersionIsLeftAsItIs_data()
    {
        QTest::addColumn<QByteArray>("recorded");
        QTest::addColumn<QString>("message");
        QTest::newRow("made by a newer program")
            << QByteArray("3\n")
            << "The tables in %1 were made by a newer version of Quennet and Pellory (table layout 3; this program "
               "knows 2). They are left as they are: use the newer version.";
        QTest::newRow("no version in the record")
            << QByteArray("two\n")
            << "Cannot read the tables' version from %1TABLES-VERSION: it holds no version. The tables are left as "
               "they are.";
    }
    void aFolderOfAnotherVersionIsLeftAsItIs()
    {
        QFETCH(QByteArray, recorded);
        QFETCH(QString, message);
        TestEnvironment env;
        Folders f;
        makeTodaysFolder(env, f);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(TestEnvironment::writeFile(f.data + TablesVersion::fileName(), recorded));
        // Taken after the version record is written, so that the record itself must stay unchanged
        // as well.
        const auto before = snapshot(f.data);
        const DataFolder::Choice choice = TablesVersion::chooseDataFolder(f.at, 2);
        // The folder is named even when an error is reported, so both parts of the choice are
        // checked.
        QCOMPARE(choice.folder, f.data);
        QCOMPARE(choice.error, message.arg(f.data));
        QCOMPARE(snapshot(f.data), before);
    }

    void aRecordThatCannotTakeTheNewLayoutStaysAndTheNextStartTriesAgain()
    {
        TestEnvironment env;
        Folders f;
        makeTodaysFolder(env, f);
        if (QTest::currentTestFailed())
            return;
        // Lies among Sam's delivered records, so the upgrade comes across it but cannot read it as
        // a table.
        const QString broken = f.data + QStringLiteral("Delivered/device-Sam/broken.mdb");
        QVERIFY(TestEnvironment::writeFile(broken, "not a table file"));
        const DataFolder::Choice choice = TablesVersion::chooseDataFolder(f.at, 2);
        QVERIFY2(choice.error.startsWith(QStringLiteral("The tables in %1 could not all take the layout of this "
                                                        "version; the next start tries again, and no order line is "
                                                        "lost:\n")
                                             .arg(f.data)) &&
                     choice.error.contains(broken),
                 qPrintable(choice.error));
        QCOMPARE(TestEnvironment::readFile(broken), QByteArray("not a table file"));
        // The version may be recorded only once every table has the new layout. Recording it now
        // would make the next start skip the broken record.
        QVERIFY(!QFileInfo::exists(f.data + TablesVersion::fileName()));
        const QString nextLayout =
            definitionOf(FolderPaths::join(f.at.sharedTables, QStringLiteral("Empty/ORDER.MDB")));
        // One unreadable record does not keep the Unsent table in the earlier layout. The next
        // start therefore meets a mix of upgraded and other files and must cope with it.
        QCOMPARE(definitionOf(f.data + QStringLiteral("Unsent/ORDER.MDB")), nextLayout);

        QVERIFY(QFile::remove(broken));
        const DataFolder::Choice again = TablesVersion::chooseDataFolder(f.at, 2);
        QVERIFY2(again.error.isEmpty(), qPrintable(again.error));
        QCOMPARE(TestEnvironment::readFile(f.data + TablesVersion::fileName()), QByteArray("2\n"));
    }

    // A copied application folder is its own data folder: a newer program copied over it brings
    // its installed tables along, and the records beside them take their layout.
    void anApplicationFolderThatHoldsTheDataIsBroughtUpToDateInPlace()
    {
        TestEnvironment env;
        const DataFolder::Locations at{env.file(QStringLiteral("app")), env.file(QStringLiteral("share/binstocking")),
                                       env.file(QStringLiteral("data/binstocking"))};
        QVERIFY(makeNextInstallation(at.executableFolder));
        const QString unsent = at.executableFolder + QStringLiteral("/Unsent/ORDER.MDB");
        QVERIFY(TestEnvironment::copyInstalledTable(QStringLiteral("Empty/ORDER.MDB"), unsent));
        const QStringList common = columnsOf(unsent);
        QVERIFY(TestEnvironment::addRow(unsent, {"C2", "NUT-4"}));
        const QStringList rows = storedRows(unsent, common);
        // The installed tables here already have the new layout, so neither their bytes nor their
        // times may change; only the Unsent table beside them is rebuilt.
        const auto installed = snapshot(at.executableFolder + QStringLiteral("/Empty"));

        const DataFolder::Choice choice = TablesVersion::chooseDataFolder(at, 2);
        QVERIFY2(choice.error.isEmpty(), qPrintable(choice.error));
        QCOMPARE(choice.folder, at.executableFolder + QLatin1Char('/'));
        QCOMPARE(snapshot(at.executableFolder + QStringLiteral("/Empty")), installed);
        QCOMPARE(definitionOf(unsent), definitionOf(choice.folder + QStringLiteral("Empty/ORDER.MDB")));
        QCOMPARE(storedRows(unsent, common), rows);
        QCOMPARE(TestEnvironment::readFile(choice.folder + TablesVersion::fileName()), QByteArray("2\n"));
        // With the tables beside the executable, no second data folder may appear in the per-user
        // place.
        QVERIFY(!QFileInfo::exists(at.perUserFolder));
    }

    void aNewDataFolderRecordsTheVersionItIsMadeWith()
    {
        TestEnvironment env;
        const DataFolder::Locations at{env.file(QStringLiteral("bin")), env.file(QStringLiteral("share/binstocking")),
                                       env.file(QStringLiteral("data/binstocking"))};
        QVERIFY(QDir().mkpath(at.executableFolder));
        QVERIFY(makeNextInstallation(at.sharedTables));
        const DataFolder::Choice choice = TablesVersion::chooseDataFolder(at, 2);
        QVERIFY2(choice.error.isEmpty(), qPrintable(choice.error));
        // Recorded at creation, so the next start of the same program does not take the folder for
        // one of an earlier layout.
        QCOMPARE(TestEnvironment::readFile(choice.folder + TablesVersion::fileName()), QByteArray("2\n"));
        QCOMPARE(TestEnvironment::readFile(choice.folder + QStringLiteral("Empty/ORDER.MDB")),
                 TestEnvironment::readFile(at.sharedTables + QStringLiteral("/Empty/ORDER.MDB")));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestTablesVersion)
#include "test_tables_version.moc"
