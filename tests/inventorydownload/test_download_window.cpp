/*
 * Takes the main window through start-up, menu actions and HotSyncs on fakes, and checks the
 * transfer requests, the log file, the status and outcome lines and the progress bar. A full
 * HotSync builds the parts, sends PARTS and ALT_PART, builds the customers and sends CUSTOMER; it
 * ends at step 3, while a failure ends it at step 4. Tests either step through it with
 * startHotSync(), answer() and endHotSync(), or let runHotSync() do it in one call.
 * ScriptedBuilders decides whether the builds succeed, and the answers given to the control decide
 * the transfers.
 */
#include "DownloadItemsWindow.h"
#include "DownloadSettings.h"
#include "FakeSyncControl.h"
#include "FixedClock.h"
#include "PasswordProtector.h"
#include "PelloryProgram.h"
#include "ScriptedFolderPicker.h"
#include "ScriptedMessageBoxes.h"
#include "SettingsStore.h"
#include "TestEnvironment.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace {

// The time is the one FixedClock gives, so whole log entries can be compared byte for byte,
// including their CR LF line ends.
const QByteArray kStart = "*****Start Sync******\r\n14 Mar 2026 09:26:53\r\n";
const QByteArray kEnd = "*****End Sync******\r\n\r\n";

// Builders that log like the real ones and succeed as told.
class ScriptedBuilders : public InventoryBuilders
{
public:
    // Progress is reported before the hook runs, so the hook sees the bar already at 250 of 1000,
    // which is 25%. The callback is tested first because it may be empty.
    bool buildParts(SyncLog& log) override
    {
        if (progress())
            progress()(250, 1000);
        if (whileBuildingParts)
            whileBuildingParts();
        log.appendLine(partsSucceed ? QStringLiteral("Building of Parts: Successful")
                                    : QStringLiteral("Building of Parts: Failed"));
        return partsSucceed;
    }
    bool buildCustomers(SyncLog& log) override
    {
        log.appendLine(customersSucceed ? QStringLiteral("Building of Customers: Successful")
                                        : QStringLiteral("Building of Customers: Failed"));
        return customersSucceed;
    }
    // Read when a build runs, so a test may still change them after start().
    bool partsSucceed = true;
    bool customersSucceed = true;
    // Runs in the middle of buildParts(), the one moment at which a test can look at the window
    // during a build.
    std::function<void()> whileBuildingParts;
};

// The same name is used by the settings dialog tests; the unnamed namespace keeps the two types
// apart.
struct Pellory
{
    TestEnvironment env;
    QString appFolder = env.file(QStringLiteral("app"));
    FakeSyncControl control;
    ScriptedMessageBoxes boxes;
    RecordingLogViewer viewer;
    FixedClock clock;
    SodiumPasswordProtector protector;
    SettingsStore store{DownloadSetting::table(), protector};
    ScriptedFolderPicker picker;
    FolderBrowser folders{picker, protector};
    ScriptedBuilders builders;
    // Comes after the services handed to it, so that it is destroyed while they still exist.
    std::unique_ptr<PelloryProgram> program;
    DownloadItemsWindow* window = nullptr;

    // Gives the program real table files to send and count. No export folders are stored, so a
    // test that depends on them has to set them before start().
    Pellory()
    {
        for (const char* table : {"PARTS.mdb", "ALT_PART.mdb", "CUSTOMER.mdb"})
            TestEnvironment::copyInstalledTable(QString::fromLatin1(table), appFolder + QLatin1Char('/') + table);
    }
    // Passing false stops before the window is shown, which lets a test look at the state before
    // the first settings check.
    DownloadItemsWindow& start(bool show = true)
    {
        program = std::make_unique<PelloryProgram>(
            DownloadServices{control, boxes, folders, viewer, clock, store, &builders, appFolder, {6, 2, 29}});
        window = &program->window();
        if (show) {
            window->show();
            QCoreApplication::processEvents(); // the program's first turn of its event loop
        }
        return *window;
    }
    QString status() { return window->findChild<QLabel*>(QStringLiteral("Message"))->text(); }
    QAction* action(const char* name) { return window->findChild<QAction*>(QString::fromLatin1(name)); }
    QLabel* outcome() { return window->findChild<QLabel*>(QStringLiteral("lblLastSync")); }
    QProgressBar* bar() { return window->findChild<QProgressBar*>(QStringLiteral("prgBar")); }
    // QProgressBar::text() returns a string even when the text is not drawn, so hidden text is
    // reported as empty here.
    QString barText() { return bar()->isTextVisible() ? bar()->text() : QString(); }
    QByteArray log() { return TestEnvironment::readFile(appFolder + QStringLiteral("/LogFile.txt")); }
};

} // namespace

class TestDownloadWindow : public QObject
{
    Q_OBJECT

private slots:
    void startUpWithAndWithoutExportFolders_data()
    {
        QTest::addColumn<bool>("partsFolder");
        QTest::addColumn<bool>("customerFolder");
        QTest::addColumn<QString>("status");
        QTest::newRow("both folders") << true << true << "Ready For Sync!";
        QTest::newRow("no parts folder") << false << true << "Invalid Settings!";
        QTest::newRow("no customer folder") << true << false << "Invalid Settings!";
    }
    void startUpWithAndWithoutExportFolders()
    {
        QFETCH(bool, partsFolder);
        QFETCH(bool, customerFolder);
        QFETCH(QString, status);
        Pellory p;
        const QString parts = p.env.file(QStringLiteral("exports/parts"));
        const QString customers = p.env.file(QStringLiteral("exports/customers"));
        if (partsFolder)
            QDir().mkpath(parts);
        if (customerFolder)
            QDir().mkpath(customers);
        // Typed without the trailing separator.
        p.store.setText(QStringLiteral("PartsFile"), parts);
        p.store.setText(QStringLiteral("CustomerFile"), customers);
        // Before the window is shown the paths are loaded and the control is enabled, but the
        // status line is blank: the folders are checked only once the window is up.
        // partsFullPath() already puts in the separator missing from the stored folder.
        p.start(false);
        QCOMPARE(p.window->windowTitle(), QStringLiteral("Download Inventory List to Palm"));
        QCOMPARE(p.program->folders().partsFullPath(), parts + QStringLiteral("/parts.txt"));
        QCOMPARE(p.program->folders().customerFullPath(), customers + QStringLiteral("/customers.txt"));
        QVERIFY(p.status().isEmpty());
        QVERIFY(p.control.isEnabled());
        p.window->show();
        QCoreApplication::processEvents(); // the program's first turn of its event loop
        QCOMPARE(p.status(), status);
        // Holds for the "no parts folder" row too: the separator is added whether or not the
        // folder exists.
        QCOMPARE(p.program->folders().m_sPartsPath, parts + QLatin1Char('/'));
    }

    void uploadTablesMarkStartsClearAndToggles()
    {
        Pellory p;
        p.start();
        QAction* mark = p.action("mnuLastTables");
        QVERIFY(!mark->isChecked());
        mark->trigger();
        QVERIFY(mark->isChecked());
        QVERIFY(p.window->uploadTables());
        // A second program in its own environment shows that the mark is clear at start, whatever
        // was toggled in the first.
        Pellory again;
        again.start();
        QVERIFY(!again.action("mnuLastTables")->isChecked());
    }

    void runBuildPartsShowsTheBuilderLines()
    {
        Pellory p;
        p.start();
        // Text already in the sync log must stay out of the message box, which shows just the
        // lines added by this build.
        p.window->syncLog().appendLine(QStringLiteral("collected so far"));
        p.action("mnuBuildParts")->trigger();
        QCOMPARE(p.boxes.texts(), QStringList{QStringLiteral("Building of Parts: Successful\r\n")});
        // Building from the menu refreshes the tables but asks for no transfer.
        QVERIFY(p.control.requests().isEmpty());
    }

    void failedRunBuildPartsStopsTheHotSyncInProgress()
    {
        Pellory p;
        p.start();
        // Leaves the PARTS transfer waiting for its answer, so the menu build below falls in the
        // middle of a HotSync.
        p.control.startHotSync();
        QCOMPARE(p.control.requestLog(), QStringList{"to PARTS"});
        p.builders.partsSucceed = false;
        p.action("mnuBuildParts")->trigger();
        // The failed build moves the sequence to step 4, so the answer to the pending transfer no
        // longer leads on to ALT_PART.
        QCOMPARE(p.window->sequence().step(), qint16(4));
        // The parts sent before still arrive; nothing follows them.
        QVERIFY(p.control.answer(true));
        p.control.endHotSync();
        QCOMPARE(p.control.requestLog(), QStringList{"to PARTS"});
        // The start lines and the earlier successful build are gone from the entry: the menu build
        // leaves only its own line, and the end of the HotSync adds the closing one.
        QCOMPARE(p.log(), "Building of Parts: Failed\r\n" + kEnd);
    }

    void completeHotSync()
    {
        Pellory p;
        p.start();
        // The result matches the three requests listed below, one for each table.
        QCOMPARE(p.control.runHotSync(), 3);
        QCOMPARE(p.control.requestLog(), (QStringList{"to PARTS", "to ALT_PART", "to CUSTOMER"}));
        for (const auto& request : p.control.requests()) {
            // Compared in upper case, so the test does not depend on how the library name is
            // capitalised.
            QCOMPARE(request.dataAccessLibrary.toUpper(), QStringLiteral("SDDI_PALMDB.DLL"));
            QCOMPARE(request.majorVersion, quint8(6));
            QCOMPARE(request.minorVersion, quint8(2));
            QVERIFY(request.path.startsWith(p.appFolder + QLatin1Char('/')));
        }
        // The customer build is logged after both parts transfers: that table is built only when
        // its turn comes, not at the start.
        QCOMPARE(p.log(), kStart +
                              "Building of Parts: Successful\r\nTransfer Parts: Successful\r\n"
                              "Transfer Alternate Parts: Successful\r\nBuilding of Customers: Successful\r\n"
                              "Transfer Customers: Successful\r\n" +
                              kEnd);
        QCOMPARE(p.window->sequence().step(), qint16(3));
        QCOMPARE(p.window->sequence().syncStarted(), p.clock.now());
    }

    void failures_data()
    {
        // Answers for the transfers in order. Transfers without an entry succeed, as the "customer
        // build" row shows: its list is empty, yet two tables are sent.
        QTest::addColumn<QList<bool>>("results");
        QTest::addColumn<bool>("partsBuild");
        QTest::addColumn<bool>("customersBuild");
        // Only the last lines before the end marker, so a row need not repeat the successful steps
        // before the failure.
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("outcome"); // after "Last HotSync 14 Mar 2026 09:26:53"
        const QString details = QStringLiteral(". The sync log has the details.");
        QTest::newRow("parts build") << QList<bool>{} << false << true << QByteArray("Building of Parts: Failed\r\n")
                                     << 0 << ".\nFailed: building the parts tables" + details;
        // A table is listed as sent only after its transfer succeeded. Here none was, so the text
        // goes from the time straight to ".\nFailed:" without a ": sent" part.
        QTest::newRow("parts transfer") << QList<bool>{false} << true << true
                                        << QByteArray("Transfer Parts: Failed\r\n") << 1
                                        << ".\nFailed: sending PARTS.MDB" + details;
        QTest::newRow("alternate parts transfer")
            << QList<bool>{true, false} << true << true << QByteArray("Transfer Alternate Parts: Failed\r\n") << 2
            << ": sent PARTS.MDB (0 rows).\nFailed: sending ALT_PART.MDB" + details;
        // Two requests, because PARTS and ALT_PART have gone out before the customer build is
        // attempted.
        QTest::newRow("customer build")
            << QList<bool>{} << true << false
            << QByteArray("Transfer Alternate Parts: Successful\r\nBuilding of Customers: Failed\r\n") << 2
            << ": sent PARTS.MDB (0 rows), ALT_PART.MDB (0 rows).\nFailed: building the "
               "customer table" +
                   details;
        QTest::newRow("customer transfer")
            << QList<bool>{true, true, false} << true << true << QByteArray("Transfer Customers: Failed\r\n") << 3
            << ": sent PARTS.MDB (0 rows), ALT_PART.MDB (0 rows).\nFailed: sending "
               "CUSTOMER.mdb" +
                   details;
    }
    void failures()
    {
        QFETCH(QList<bool>, results);
        QFETCH(bool, partsBuild);
        QFETCH(bool, customersBuild);
        QFETCH(QByteArray, tail);
        QFETCH(int, requests);
        QFETCH(QString, outcome);
        Pellory p;
        p.builders.partsSucceed = partsBuild;
        p.builders.customersSucceed = customersBuild;
        p.start();
        p.control.runHotSync(results);
        QCOMPARE(p.control.requests().size(), requests);
        QCOMPARE(p.window->sequence().step(), qint16(4));
        // Prints the whole log when the end does not match.
        QVERIFY2(p.log().endsWith(tail + kEnd), p.log().constData());
        // Under the status line, in red, with the log one click away.
        QCOMPARE(p.outcome()->text(), "Last HotSync 14 Mar 2026 09:26:53" + outcome);
        QCOMPARE(p.outcome()->palette().color(QPalette::WindowText), QColor(Qt::red));
        auto* viewLog = p.window->findChild<QPushButton*>(QStringLiteral("cmdViewSyncLog"));
        QVERIFY(viewLog->isVisible());
        viewLog->click();
        // The viewer only records the path it is given, so the click can be checked without
        // opening anything.
        QCOMPARE(p.viewer.opened, QStringList{p.appFolder + QStringLiteral("/LogFile.txt")});
    }

    void outcomeLineCountsTheRowsSent()
    {
        Pellory p;
        const QString parts = p.appFolder + QStringLiteral("/PARTS.mdb");
        // Rows are added before the HotSync, and the scripted builders leave the tables alone, so
        // the counts in the outcome line come from these rows.
        QVERIFY(TestEnvironment::addRow(parts, {"P-100", "A-77", "1", "Widget", "Blue", "12.50", "BIN-4", "2", "10"}));
        QVERIFY(TestEnvironment::addRow(parts, {"P-200", "", "2", "Gadget", "", "3", "BIN-5", "", ""}));
        QVERIFY(TestEnvironment::addRow(p.appFolder + QStringLiteral("/CUSTOMER.mdb"), {"C1", "Acme Supply"}));
        p.start();
        QVERIFY(p.outcome()->text().isEmpty());
        p.control.runHotSync();
        // Two parts rows, an alternate table left as installed and one customer give "2 rows", "0
        // rows" and the singular "1 row".
        QCOMPARE(p.outcome()->text(), QStringLiteral("Last HotSync 14 Mar 2026 09:26:53: sent PARTS.MDB (2 rows), "
                                                     "ALT_PART.MDB (0 rows), CUSTOMER.mdb (1 row)."));
        QVERIFY(p.outcome()->palette().color(QPalette::WindowText) != QColor(Qt::red));
        QVERIFY(p.window->findChild<QPushButton*>(QStringLiteral("cmdViewSyncLog"))->isHidden());
        // It stays until the next HotSync starts, and a success after a failure shows no red.
        p.control.startHotSync();
        QVERIFY(p.outcome()->text().isEmpty());
    }

    void progressBarFollowsTheExportReadAndTheBytesSent()
    {
        Pellory p;
        p.start();
        QCOMPARE(p.bar()->value(), 0);
        QString whileReading;
        int valueWhileReading = -1;
        // The build runs inside startHotSync(), and by the time that returns the bar already shows
        // the first transfer. The values therefore have to be captured from within the build.
        p.builders.whileBuildingParts = [&] {
            whileReading = p.barText();
            valueWhileReading = p.bar()->value();
        };
        p.control.startHotSync();
        QCOMPARE(whileReading, QStringLiteral("Reading the parts export: 25%"));
        // A quarter of the maximum, written so that the test does not depend on the bar's range.
        QCOMPARE(valueWhileReading * 4, p.bar()->maximum());
        QCOMPARE(p.barText(), QStringLiteral("Sending PARTS.MDB: 0%"));
        // 6144 of 12288 bytes is half, shown as 50%.
        emit p.control.transferProgress(6144, 12288);
        QCOMPARE(p.barText(), QStringLiteral("Sending PARTS.MDB: 50%"));
        p.control.answer(true);
        QCOMPARE(p.barText(), QStringLiteral("Sending ALT_PART.MDB: 0%"));
        // All bytes sent is not yet success: the bar stays on ALT_PART at 100% until answer()
        // reports the result and the next table starts.
        emit p.control.transferProgress(12288, 12288);
        QCOMPARE(p.barText(), QStringLiteral("Sending ALT_PART.MDB: 100%"));
        p.control.answer(true);
        QCOMPARE(p.barText(), QStringLiteral("Sending CUSTOMER.mdb: 0%"));
        p.control.answer(true);
        p.control.endHotSync();
        // Idle again: empty, and progress from outside a HotSync does not move it.
        QCOMPARE(p.bar()->value(), 0);
        QVERIFY(p.barText().isEmpty());
        emit p.control.transferProgress(100, 200);
        QCOMPARE(p.bar()->value(), 0);
        // The builder reports its 25% only if it has a callback; either way a build from the menu
        // must leave the bar at zero.
        p.action("mnuBuildParts")->trigger();
        QCOMPARE(p.bar()->value(), 0);
    }

    void keyboardReachesEveryMenuAndStartsOnAButton()
    {
        Pellory p;
        p.start();
        QStringList menus;
        for (const QAction* menu : p.window->menuBar()->actions())
            menus.append(menu->text());
        // The ampersands make the mnemonics, so Alt+O and Alt+H open the menus.
        QCOMPARE(menus, (QStringList{"&Options", "&Help"}));
        QCOMPARE(p.window->focusWidget(), p.window->findChild<QPushButton*>(QStringLiteral("Quit")));
    }

    void altPartsFailureShowsItsStatusUntilTheEnd()
    {
        Pellory p;
        p.start();
        p.control.startHotSync();
        p.control.answer(true);
        p.control.answer(false);
        // The failure text stays in the status line while the HotSync is still open; endHotSync()
        // brings back the result of the settings check.
        QCOMPARE(p.status(), QStringLiteral("Transfer of Alt Parts Failed!"));
        p.control.endHotSync();
        // Either text will do, since this fixture stores no export folders and the test is only
        // about the failure text going away.
        QVERIFY(p.status() == QStringLiteral("Ready For Sync!") || p.status() == QStringLiteral("Invalid Settings!"));
    }

    void settingsDialogOpenRefusesTheHotSync()
    {
        Pellory p;
        p.start();
        p.action("mnuSettings")->trigger();
        // The refusal comes before the first build, so the log holds no builder line, only the
        // error between the start and end markers. The sequence still ends at step 4, like any
        // other failure.
        p.control.runHotSync();
        QVERIFY(p.control.requests().isEmpty());
        QCOMPARE(p.log(), kStart + "Error: Settings form was open\r\n" + kEnd);
        QCOMPARE(p.boxes.texts(),
                 QStringList{QStringLiteral("Please close the settings form, and try hot sync again!")});
        QCOMPARE(p.window->sequence().step(), qint16(4));
    }

    void ignoredNotifications()
    {
        Pellory p;
        p.start();
        const QString status = p.status();
        // A HotSync announced under this identifier is not the window's own, so it must leave the
        // requests, the log and the status untouched.
        p.control.runHotSync({}, QStringLiteral("qn27"));
        QVERIFY(p.control.requests().isEmpty());
        QVERIFY(p.log().isEmpty());
        QCOMPARE(p.status(), status);
        // A transfer result before any start does nothing.
        p.control.transferToHandheld(QStringLiteral("x"), {}, {}, 0, 6, 2);
        // The transfer was requested directly on the control, so its result reaches a window whose
        // sequence never started; it stays at step 0 and logs nothing.
        p.control.answer(true);
        QCOMPARE(p.window->sequence().step(), qint16(0));
        QVERIFY(p.window->syncLog().entry().isEmpty());
    }

    void secondStartWithoutEndBeginsAgain()
    {
        Pellory p;
        p.start();
        p.control.startHotSync();
        p.control.answer(true);
        QCOMPARE(p.window->sequence().step(), qint16(2));
        // The first HotSync was left at step 2 without an end. A new start drops what had been
        // collected and begins with the parts again, so the log has one start marker, not two, and
        // the run completes at step 3.
        p.control.runHotSync();
        QCOMPARE(p.log().count("*****Start Sync******"), 1);
        QCOMPARE(p.window->sequence().step(), qint16(3));
    }
};

QTEST_MAIN(TestDownloadWindow)
#include "test_download_window.moc"
