/*
 * Takes a QuennetProgram through its start, its HotSyncs and its menus, with handheld, order
 * steps, printer, pickers and message boxes played by fakes. A test fills the store, sets what the
 * fakes answer and calls start(). FakeSyncControl then plays the handheld: runHotSync() does a
 * whole exchange, while startHotSync(), answer() and endHotSync() go through one step by step.
 * Results are read from the fakes' call lists, the log file, the store and the labels. The file
 * index links them: it starts at 1, and a HotSync that gets to request tables takes the next free
 * number, so the first file is sales1-2.txt.
 */
#include "DataFolder.h"
#include "FakeOrderSteps.h"
#include "FakeSyncControl.h"
#include "FixedClock.h"
#include "PasswordProtector.h"
#include "PdfText.h"
#include "QuennetProgram.h"
#include "ScriptedFolderPicker.h"
#include "ScriptedMessageBoxes.h"
#include "SettingsStore.h"
#include "TableFile.h"
#include "TestEnvironment.h"
#include "UploadSettings.h"
#include "UploadWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

namespace {

// FixedClock supplies this time, which lets tests compare a log entry byte for byte. Lines end in
// CR LF, and an entry closes with a blank line.
const QByteArray kStart = "*****Start Sync******\r\n14 Mar 2026 09:26:53\r\n";
const QByteArray kEnd = "*****End Sync******\r\n\r\n";

// One Quennet installation in a temporary folder, with fakes for everything outside.
struct Quennet
{
    // Construction follows this order: the folder paths need env, store and folders need
    // protector, and program comes after the services handed to it so that it is gone before they
    // are.
    TestEnvironment env;
    QString appFolder = env.file(QStringLiteral("app"));
    QString outFolder = env.file(QStringLiteral("orders"));
    FakeSyncControl control;
    ScriptedMessageBoxes boxes;
    RecordingLogViewer viewer;
    FixedClock clock;
    SodiumPasswordProtector protector;
    SettingsStore store{UploadSetting::table(), protector};
    ScriptedFolderPicker picker;
    FolderBrowser folders{picker, protector};
    FakeReceiptPrinting printers;
    FakeOrderSteps steps{appFolder};
    ScriptedSaveFilePicker receiptFiles;
    std::unique_ptr<QuennetProgram> program;
    // Points into program, so it is valid from start() until program is reset.
    UploadWindow* window = nullptr;

    // Passing false leaves out Empty/ORDER.MDB, the table normally sent to the handheld to clear
    // its orders. The start then shows a message and a HotSync is refused.
    explicit Quennet(bool withEmptyFolder = true)
    {
        QDir().mkpath(appFolder);
        QDir().mkpath(outFolder);
        if (withEmptyFolder)
            TestEnvironment::copyInstalledTable(QStringLiteral("Empty/ORDER.MDB"),
                                                appFolder + QStringLiteral("/Empty/ORDER.MDB"));
    }
    void setting(const char* key, const QString& value) { store.setText(QString::fromLatin1(key), value); }
    // Shown, like the program does, unless the test looks at the window before that.
    UploadWindow& start(bool show = true)
    {
        // Can be called again to play a restart, since store, log and fakes live outside the
        // program. Reset program first: make_unique builds the new one before the assignment
        // destroys the old.
        program = std::make_unique<QuennetProgram>(UploadServices{control,
                                                                  boxes,
                                                                  folders,
                                                                  viewer,
                                                                  clock,
                                                                  store,
                                                                  printers,
                                                                  steps,
                                                                  appFolder,
                                                                  QStringLiteral("sales1"),
                                                                  {6, 2, 22},
                                                                  receiptFiles});
        window = &program->window();
        if (show) {
            window->show();
            QCoreApplication::processEvents(); // the program's first turn of its event loop
        }
        return *window;
    }
    // Also finds controls inside dialogs that are children of the window, such as the About box's
    // label. start() must have been called.
    template <typename T> T* child(const char* name) { return window->findChild<T*>(QString::fromLatin1(name)); }
    QString status() { return child<QLabel>("Message")->text(); }
    QString outcome() { return child<QLabel>("lblLastSync")->text(); }
    bool outcomeInRed()
    {
        return child<QLabel>("lblLastSync")->palette().color(QPalette::WindowText) == QColor(Qt::red);
    }
    QByteArray log() { return TestEnvironment::readFile(appFolder + QStringLiteral("/LogFile.txt")); }
    QProgressBar* bar() { return child<QProgressBar>("prgBar"); }
    // Empty when the bar hides its text, so a single comparison also covers the idle bar.
    QString barText() { return bar()->isTextVisible() ? bar()->text() : QString(); }
    QString orderFile(int index) { return outFolder + QStringLiteral("/sales1-%1.txt").arg(index); }
};

// What the HotSync after a delivery outcome does; what it shows is checked then.
enum class Then
{
    // No second HotSync is run.
    Nothing,
    HandheldFailsTheFirstTransfer, // a failure of its own: no box of the earlier delivery
    FtpBackAndEmailOff             // a delivery that arrives leaves the entry as it is, no box
};

} // namespace

// Test data travels in a QVariant, which needs to know the type. The macro has to stand at global
// scope, so it comes after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Then)

class TestUploadWindow : public QObject
{
    Q_OBJECT

private slots:
    // Looks at the window once before it is shown and once after, because the first settings check
    // comes in between. Until then the status asks for a HotSync.
    void firstStartWithoutSettings()
    {
        Quennet q;
        q.start(false);
        QCOMPARE(q.window->windowTitle(), QStringLiteral("Upload Order Data"));
        // The default index is 1 and the box shows the next one. With no output folder set,
        // nothing stands before the name.
        QCOMPARE(q.child<QLineEdit>("txtOFileName")->text(), QStringLiteral("sales1-2.txt"));
        QVERIFY(!q.child<QPushButton>("ReprintOrder")->isEnabled());
        QVERIFY(!q.child<QAction>("mnuSaveReceiptPdf")->isEnabled());
        QVERIFY(!q.child<QCheckBox>("chkPrint")->isChecked());
        QVERIFY(q.control.isEnabled());
        QCOMPARE(q.status(), QStringLiteral("Do HotSync to begin"));
        QVERIFY(q.boxes.shown().isEmpty());
        q.window->show();
        QCoreApplication::processEvents(); // the program's first turn of its event loop
        // The empty output folder becomes the root, which exists.
        QCOMPARE(q.status(), QStringLiteral("Ready For Sync!"));
        QCOMPARE(q.window->settings().m_sOutPath, QStringLiteral("/"));
    }

    // Stays with the window not yet shown, when the path is still as stored: ".../orders" and
    // "sales1-42.txt" run together as ".../orderssales1-42.txt". The first settings check would
    // add the separator.
    void startWithStoredIndexAndFolderWithoutSeparator()
    {
        Quennet q;
        q.setting("FileIndex", QStringLiteral("41"));
        q.setting("OutPath", q.outFolder);
        q.start(false);
        QCOMPARE(q.child<QLineEdit>("txtOFileName")->text(), q.outFolder + QStringLiteral("sales1-42.txt"));
    }

    // The two findings at the start do not depend on each other: the missing Empty folder is
    // reported, and the order table in the application folder still makes a reprint possible.
    void startWithoutEmptyFolderAndWithAnOrderTable()
    {
        Quennet q(false);
        TestEnvironment::copyInstalledTable(QStringLiteral("Empty/ORDER.MDB"),
                                            q.appFolder + QStringLiteral("/ORDER.MDB"));
        q.start();
        QCOMPARE(q.boxes.texts(), QStringList{QStringLiteral("Error: can't find Empty folder")});
        QVERIFY(q.child<QPushButton>("ReprintOrder")->isEnabled());
    }

    void checkSettingsShowsTheFolderStateInColour_data()
    {
        QTest::addColumn<bool>("folderExists");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("folder exists") << true << "Ready For Sync!" << QColor(Qt::black);
        QTest::newRow("folder missing") << false << "Invalid Settings!" << QColor(Qt::red);
    }
    // start() has already checked once, so the direct call also shows that a repeated check gives
    // the same result.
    void checkSettingsShowsTheFolderStateInColour()
    {
        QFETCH(bool, folderExists);
        QFETCH(QString, status);
        QFETCH(QColor, colour);
        Quennet q;
        q.setting("OutPath", folderExists ? q.outFolder : q.env.file(QStringLiteral("missing")));
        q.start();
        q.window->checkSettings();
        QCOMPARE(q.status(), status);
        QCOMPARE(q.child<QLabel>("Message")->palette().color(QPalette::WindowText), colour);
        // The separator is added to a missing folder too, not just to one that exists.
        QVERIFY(q.window->settings().m_sOutPath.endsWith(QLatin1Char('/')));
        // An override cursor applies to the whole application until it is restored, so none may be
        // left behind by the check.
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // Coming back to the window starts a settings check, which writes to the status line. During a
    // HotSync that line belongs to the transfer, so the check must stay away.
    void settingsAreCheckedOnReturnFromTheAboutBoxButNotDuringAHotSync()
    {
        Quennet q;
        q.setting("OutPath", q.outFolder);
        q.start();
        q.window->activateWindow();
        QTRY_VERIFY(q.window->isActiveWindow());
        // The waits make sure that the About box really took the activation and that the window
        // has it back before the status is read.
        const auto visitAboutBox = [&q] {
            q.child<QAction>("mnuAbout")->trigger();
            QWidget* about = nullptr;
            QTRY_VERIFY((about = QApplication::activeWindow()) && about != q.window);
            about->close();
            q.window->activateWindow();
            QTRY_VERIFY(q.window->isActiveWindow());
        };
        // start() has left "Ready For Sync!" in the status line. Another text is put there so that
        // its return proves a new check.
        q.window->showStatus(QStringLiteral("Do HotSync to begin"));
        visitAboutBox();
        QCOMPARE(q.status(), QStringLiteral("Ready For Sync!"));

        // The exchange now waits for the customer table, and the text of that transfer must still
        // be there after the visit.
        q.control.startHotSync();
        visitAboutBox();
        QCOMPARE(q.status(), QStringLiteral("Transferring Customers Table..."));
    }

    // Ticking asks for a printer and is taken back with a message when there is none. The same
    // click stays once the fake has a printer.
    void printReceiptWithoutPrinterIsUnticked()
    {
        Quennet q;
        q.start();
        auto* box = q.child<QCheckBox>("chkPrint");
        box->click();
        QVERIFY(!box->isChecked());
        QCOMPARE(q.boxes.texts(), QStringList{QStringLiteral("There is no default printer.")});
        q.printers.available = true;
        box->click();
        QVERIFY(box->isChecked());
        const int queries = q.printers.queries;
        box->click(); // unticking never asks the printer
        QCOMPARE(q.printers.queries, queries);
    }

    // Triggers the save five times: cancelled, written, not to be replaced, and twice confirmed
    // for replacement but without a receipt to write. The last two must leave the old file as it
    // was.
    void saveReceiptAsPdf()
    {
        Quennet q;
        const auto table = [&q](const char* name) { return q.appFolder + QLatin1Char('/') + QLatin1String(name); };
        // The tables are made before start(), because the window decides then whether the save
        // action is enabled.
        QVERIFY(TestEnvironment::makeTable(QStringLiteral("USERINFO"), table("USERINFO.MDB")));
        QVERIFY(TestEnvironment::makeTable(QStringLiteral("CUSTOMER"), table("CUSTOMER.MDB")));
        QVERIFY(TestEnvironment::makeTable(QStringLiteral("ORDER"), table("ORDER.MDB")));
        QVERIFY(
            TestEnvironment::addRow(table("USERINFO.MDB"), {"Ann Seller", "12 Depot Rd", "Decatur", "555-0100", ""}));
        // Two customers with a purchase order number each, and one order line apiece below, give
        // two receipts and so two pages.
        QVERIFY(TestEnvironment::addRow(table("CUSTOMER.MDB"), {"C1", "Acme Supply", "", "", "", "", "", "", "PO-1"}));
        QVERIFY(TestEnvironment::addRow(table("CUSTOMER.MDB"), {"C2", "Bolt Co", "", "", "", "", "", "", "PO-2"}));
        QVERIFY(TestEnvironment::addRow(table("ORDER.MDB"), {"C1", "P-1", "A-1", "3", "Widget", "Blue", "2.5", "7.5"}));
        QVERIFY(TestEnvironment::addRow(table("ORDER.MDB"), {"C2", "P-2", "A-2", "1", "Gadget", "Red", "4", "4"}));
        q.start();
        auto* save = q.child<QAction>("mnuSaveReceiptPdf");
        QVERIFY(save->isEnabled()); // an order table from an earlier HotSync
        QCOMPARE(save->text().remove(QLatin1Char('&')), QStringLiteral("Save Receipt as PDF..."));

        const QString pdf = q.env.file(QStringLiteral("receipts.pdf"));
        // Used up in order. The empty name stands for a cancelled picker.
        q.receiptFiles.answers = {QString(), pdf};
        save->trigger(); // cancelled
        QVERIFY(!QFileInfo::exists(pdf));
        save->trigger();
        QVERIFY(q.boxes.shown().isEmpty());
        QString error;
        const QList<PdfPage> pages = PdfText::read(pdf, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Both acknowledgments in the one file, each from the top of its own page.
        QCOMPARE(pages.size(), 2);
        QCOMPARE(pages[0].allTexts().value(0), QStringLiteral("Ann Seller"));
        QCOMPARE(pages[1].allTexts().value(0), QStringLiteral("Ann Seller"));
        QCOMPARE(pages[0].find(QStringLiteral("Acme Supply")).size(), 1);
        QCOMPARE(pages[1].find(QStringLiteral("Bolt Co")).size(), 1);

        // An existing file is replaced only when the user says so, and only by a complete receipt.
        QVERIFY(TestEnvironment::writeFile(pdf, "kept"));
        q.receiptFiles.answers = {pdf};
        q.boxes.answerNext(MessageAnswer::No);
        save->trigger();
        QCOMPARE(q.boxes.texts(), QStringList{pdf + QStringLiteral(" already exists. Replace it?")});
        QCOMPARE(TestEnvironment::readFile(pdf), QByteArray("kept"));
        q.boxes.clear();
        {
            // C2's line is deleted and C1's moved to C9, a customer that is not in the customer
            // table. Purchase order numbers and order lines then both exist, but none belong
            // together. The block ends the TableFile before the program opens the table.
            TableFile orders;
            QVERIFY(orders.open(table("ORDER.MDB")));
            QVERIFY(orders.execute(QStringLiteral("DELETE FROM SFTable WHERE O_CUSTID = 'C2'")));
            QVERIFY(orders.execute(QStringLiteral("UPDATE SFTable SET O_CUSTID = 'C9'")));
        }
        q.receiptFiles.answers = {pdf};
        q.boxes.answerNext(MessageAnswer::Yes);
        save->trigger();
        // Entry 0 is the question about replacing the file, entry 1 the reason why nothing was
        // saved.
        QCOMPARE(q.boxes.texts().value(1), QStringLiteral("There is no receipt to save: no customer with a purchase "
                                                          "order number has order lines."));
        QCOMPARE(TestEnvironment::readFile(pdf), QByteArray("kept"));
        q.boxes.clear();
        {
            // Now the purchase order numbers are gone as well. This is a different case from
            // customers without order lines and gets its own text.
            TableFile customers;
            QVERIFY(customers.open(table("CUSTOMER.MDB")));
            QVERIFY(customers.execute(QStringLiteral("UPDATE SFTable SET C_CUSTPO = NULL")));
        }
        q.receiptFiles.answers = {pdf};
        q.boxes.answerNext(MessageAnswer::Yes);
        save->trigger();
        QCOMPARE(q.boxes.texts().value(1), QStringLiteral("Error: Unknown error has occured!No customer has a purchase "
                                                          "order number, so there is no receipt to print."));
        QCOMPARE(TestEnvironment::readFile(pdf), QByteArray("kept"));
        // A hidden file beginning with ".receipts" would be the remains of a save that was given
        // up. None may be left after the two failures.
        QCOMPARE(QDir(q.env.path()).entryList({QStringLiteral(".receipts*")}, QDir::Hidden | QDir::Files),
                 QStringList());
    }

    // Without its printing module the program still starts and runs; each request to print says
    // why it cannot, as a missing printer does, and nothing is written.
    void withoutThePrintingModulePrintingSaysWhy_data()
    {
        QTest::addColumn<QByteArray>("moduleBytes"); // empty: no module file at all
        QTest::addColumn<QString>("reason");
        QTest::newRow("no module") << QByteArray() << "is in none of";
        // This file has the right name but is no library, so it is found and then fails to load.
        // The row above fails in the search.
        QTest::newRow("a broken module") << QByteArray("not a library") << "could not be loaded";
    }
    void withoutThePrintingModulePrintingSaysWhy()
    {
        QFETCH(QByteArray, moduleBytes);
        QFETCH(QString, reason);
        Quennet q;
        const QString modules = q.env.file(QStringLiteral("modules"));
        QDir().mkpath(modules);
        if (!moduleBytes.isEmpty())
            QVERIFY(TestEnvironment::writeFile(modules + QLatin1Char('/') + ReceiptPrintingModule::fileName(),
                                               moduleBytes));
        // The search is limited to the test's own folder, so that a printing module installed on
        // the machine does not satisfy it. The fake printer check is turned off next, otherwise
        // the tick would not get as far as the module.
        q.printers.moduleFolders = {modules};
        q.printers.fakePrinterCheck = false;
        // An order table is needed for the save action to be enabled.
        QVERIFY(TestEnvironment::makeTable(QStringLiteral("ORDER"), q.appFolder + QStringLiteral("/ORDER.MDB")));
        q.start();
        auto* box = q.child<QCheckBox>("chkPrint");
        box->click();
        QVERIFY(!box->isChecked());
        const QString pdf = q.env.file(QStringLiteral("receipts.pdf"));
        q.receiptFiles.answers = {pdf};
        q.child<QAction>("mnuSaveReceiptPdf")->trigger();
        // One box for the tick and one for the PDF. Both give the same reason, with the name of
        // the module file.
        QCOMPARE(q.boxes.texts().size(), 2);
        for (const QString& text : q.boxes.texts()) {
            QVERIFY2(text.startsWith(QStringLiteral("Printing is not available: the module ")) &&
                         text.contains(ReceiptPrintingModule::fileName()) && text.contains(reason),
                     qPrintable(text));
        }
        QVERIFY(!QFileInfo::exists(pdf));
    }

    // Viewing creates the log when there is none, and clearing deletes it, but only after a Yes.
    // No and Cancel must both leave it byte for byte as it was.
    void viewAndClearTheSyncLog()
    {
        Quennet q;
        q.setting("OutPath", q.outFolder);
        q.start();
        const QString log = q.appFolder + QStringLiteral("/LogFile.txt");
        q.child<QAction>("mnuViewSyncLog")->trigger();
        QVERIFY(QFile::exists(log));
        QCOMPARE(q.viewer.opened, QStringList{log});

        // Puts an entry into the log, so that a wrong deletion or change would be seen.
        q.control.runHotSync();
        const QByteArray entry = q.log();
        QVERIFY(!entry.isEmpty());
        q.boxes.answerNext(MessageAnswer::No);
        q.child<QAction>("mnuClearSyncLog")->trigger();
        q.boxes.answerNext(MessageAnswer::Cancel);
        q.child<QAction>("mnuClearSyncLog")->trigger();
        QCOMPARE(q.log(), entry);
        // On Windows a read-only file cannot be deleted until that flag is lifted, while on Unix
        // the folder's rights decide. Clearing has to work in both cases.
        QFile::setPermissions(log, QFile::ReadOwner);
        q.boxes.answerNext(MessageAnswer::Yes);
        q.child<QAction>("mnuClearSyncLog")->trigger();
        QVERIFY(!QFile::exists(log));
        q.boxes.clear();
        q.child<QAction>("mnuClearSyncLog")->trigger(); // no file: nothing shown, not even the question
        QVERIFY(q.boxes.shown().isEmpty());
    }

    // The reference case for the tests below: no delivery is switched on, every transfer succeeds,
    // and the whole log is compared instead of just its end.
    void completeHotSyncWritesTheEntryLineForLine()
    {
        Quennet q;
        q.setting("OutPath", q.outFolder + QLatin1Char('/'));
        q.start();
        QCOMPARE(q.control.runHotSync(), 4);
        // The handheld's order table is replaced by the third request, after the order file has
        // been built from the second. The user table comes last.
        QCOMPARE(q.control.requestLog(), (QStringList{"from CUSTOMER", "from ORDER", "to ORDER", "from USERINFO"}));
        for (const auto& request : q.control.requests()) {
            QCOMPARE(request.creatorCode, QStringLiteral("QN27"));
            QCOMPARE(request.dataAccessLibrary, QStringLiteral("SDDI_PalmDB.dll"));
            QCOMPARE(request.reserved, 0);
            QCOMPARE(request.majorVersion, quint8(6));
            QCOMPARE(request.minorVersion, quint8(2));
        }
        // With no other table named by the build, the empty one goes back and clears the
        // handheld's orders.
        QVERIFY(q.control.requests().at(2).path.endsWith(QStringLiteral("/Empty/ORDER.MDB")));
        // "Email Order" heads the delivery part and is logged even with e-mail switched off. No
        // result line follows it here because nothing was delivered.
        QCOMPARE(q.log(), kStart + "Order Text File Name: " + q.orderFile(2).toUtf8() +
                              "\r\nTransfer of Customer Table: Successful\r\nTransfer of Order Table: Successful\r\n"
                              "BuildOrderList2(): Successful\r\nUpload of Order: Successful\r\nEmail Order\r\n" +
                              kEnd);
        // A complete HotSync ends at step 5. One that fails or is refused ends at 13.
        QCOMPARE(q.window->sequence().step(), qint16(5));
        QCOMPARE(q.store.text(QStringLiteral("FileIndex")), QStringLiteral("2"));
        QCOMPARE(q.child<QLineEdit>("txtOFileName")->text(), q.orderFile(3));
        QVERIFY(q.child<QPushButton>("ReprintOrder")->isEnabled());
        QVERIFY(q.child<QAction>("mnuSaveReceiptPdf")->isEnabled());
        QCOMPARE(q.status(), QStringLiteral("Ready For Sync!"));
        // No print, e-mail or FTP call: the box is not ticked and both deliveries are off.
        QCOMPARE(q.steps.calls, (QStringList{"build " + q.orderFile(2), "confirmed"}));
    }

    // failing counts the transfers from 1. The sequence stops at the failed one, so the number of
    // requests made is the same as failing.
    void aFailureStopsTheSequence_data()
    {
        QTest::addColumn<int>("failing");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<int>("requests");
        QTest::newRow("customer table") << 1 << "Transfer of Customer Table: Failed" << 1;
        QTest::newRow("order table") << 2 << "Transfer of Order Table: Failed" << 2;
        QTest::newRow("emptying the order table") << 3 << "Upload of Order: Failed" << 3;
        QTest::newRow("user table") << 4 << "Transfer of User Table: Failed" << 4;
    }
    void aFailureStopsTheSequence()
    {
        QFETCH(int, failing);
        QFETCH(QString, lastLine);
        QFETCH(int, requests);
        Quennet q;
        q.setting("OutPath", q.outFolder);
        // Both deliveries are switched on, so that nothing being e-mailed below is due to the
        // failure and not to the settings.
        q.setting("EmailActive", QStringLiteral("1"));
        q.setting("FTPActive", QStringLiteral("1"));
        q.start();
        // Four successes with one turned into a failure. The list counts from 0, so a failing of 3
        // clears results[2].
        QList<bool> results(4, true);
        results[failing - 1] = false;
        q.control.runHotSync(results);
        QCOMPARE(q.control.requests().size(), requests);
        QCOMPARE(q.window->sequence().step(), qint16(13));
        QVERIFY2(q.log().endsWith(lastLine.toUtf8() + "\r\n" + kEnd), q.log().constData());
        // This holds for the user table too. By then the order file is built and the handheld
        // cleared, yet delivery does not begin until the last table is in.
        QVERIFY(!q.log().contains("Email Order"));
        QVERIFY(q.steps.calls.filter(QStringLiteral("email")).isEmpty());
        // The index is spent even when the HotSync fails.
        QCOMPARE(q.store.text(QStringLiteral("FileIndex")), QStringLiteral("2"));
    }

    // The build sits between the second and the third request. When it fails, "to ORDER" is not
    // asked for, so the table on the handheld is not replaced and its orders can come again with
    // the next HotSync.
    void aFailedBuildKeepsTheHandheldOrders()
    {
        Quennet q;
        q.steps.outcome = OrderBuild::Failed;
        q.start();
        q.control.runHotSync();
        QCOMPARE(q.control.requestLog(), (QStringList{"from CUSTOMER", "from ORDER"}));
        QVERIFY(q.log().endsWith(
            "There were no items to transfer in BuildOrderList2()\r\nBuildOrderList2(): Failed\r\n" + kEnd));
        QVERIFY(!q.child<QPushButton>("ReprintOrder")->isEnabled());
    }

    void theTableSentBackFollowsTheBuild_data()
    {
        // The outcome travels as an int and is turned back into the enum in the test.
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("calls");
        const QString kept = QStringLiteral("Order lines without a purchase order number kept on the handheld: 2");
        QTest::newRow("order file written")
            << int(OrderBuild::Written)
            << QStringList{"BuildOrderList2(): Successful", kept, "Upload of Order: Successful", "Email Order"}
            << QStringList{"build", "print", "confirmed", "email", "ftp"};
        // Every line is in an earlier order file: no file, nothing printed or delivered, and the
        // table still goes back so that the handheld lets those lines go.
        QTest::newRow("nothing new") << int(OrderBuild::NothingNew)
                                     << QStringList{kept, "Upload of Order: Successful", "Email Order"}
                                     << QStringList{"build", "confirmed"};
    }
    // Everything that could be done after a build is switched on, so a call missing from the list
    // is due to the outcome alone. In both cases the third request must send the table that the
    // build named.
    void theTableSentBackFollowsTheBuild()
    {
        QFETCH(int, outcome);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, calls);
        Quennet q;
        q.setting("OutPath", q.outFolder);
        q.setting("EmailActive", QStringLiteral("1"));
        q.setting("FTPActive", QStringLiteral("1"));
        q.steps.outcome = OrderBuild::Outcome(outcome);
        // Differs from the usual Empty/ORDER.MDB, so the request shows whose path was used.
        q.steps.sendBack = QStringLiteral("Unsent/ORDER.MDB");
        // Adds one log line between the result of the build and that of the upload.
        q.steps.keptLines = 2;
        q.start();
        // setChecked() sends no clicked signal, so the tick stays although the printer fake has
        // not been given a printer.
        q.child<QCheckBox>("chkPrint")->setChecked(true);
        q.control.runHotSync();
        QCOMPARE(q.control.requestLog(), (QStringList{"from CUSTOMER", "from ORDER", "to ORDER", "from USERINFO"}));
        QVERIFY(q.control.requests().at(2).path.endsWith(QStringLiteral("/Unsent/ORDER.MDB")));
        const QByteArray entry = "Transfer of Order Table: Successful\r\n" + lines.join("\r\n").toUtf8() + "\r\n";
        QVERIFY2(q.log().contains(entry), q.log().constData());
        QStringList called;
        // A call is recorded as a word followed by its arguments. The text up to the first blank
        // is all that is compared.
        for (const QString& call : std::as_const(q.steps.calls))
            called.append(call.section(QLatin1Char(' '), 0, 0));
        // The pattern lets through the five words the rows speak of and drops whatever else the
        // fake may record.
        QCOMPARE(called.filter(QRegularExpression(QStringLiteral("^(build|print|confirmed|email|ftp)$"))), calls);
        QCOMPARE(q.child<QPushButton>("ReprintOrder")->isEnabled(), outcome == OrderBuild::Written);
    }

    void deliveryOutcomes_data()
    {
        QTest::addColumn<bool>("emailOk");
        QTest::addColumn<QString>("ftpActive"); // "" when not set
        QTest::addColumn<bool>("ftpOk");
        QTest::addColumn<QStringList>("calls"); // %1: the order file
        QTest::addColumn<QByteArray>("logEnd");
        QTest::addColumn<QStringList>("boxes"); // all Critical
        QTest::addColumn<Then>("then");
        const QString email = QStringLiteral("Email Failed! Check sync log for details.");
        const QString ftp = QStringLiteral("FTP Failed! Check sync log for details.");
        // "1.0" counts as switched on. The log has a line for the e-mail that was sent but none
        // for FTP, which writes one only when it fails.
        QTest::newRow("both delivered, in the user table's order")
            << true << "1.0" << true << QStringList{"build %1", "print", "confirmed", "email %1", "ftp %1"}
            << ("Email Order\r\nEmail Sent Successfully\r\n" + kEnd) << QStringList{} << Then::Nothing;
        // FTP is not set here, so ftpOk has no effect and no FTP call is expected.
        QTest::newRow("e-mail failed, announced only at its own end")
            << false << "" << true << QStringList{"build %1", "print", "confirmed", "email %1"}
            << ("Email Order\r\nEmail failed: refused\r\n" + kEnd) << QStringList{email}
            << Then::HandheldFailsTheFirstTransfer;
        // A failed e-mail does not hold back the FTP delivery: both are tried, both are logged,
        // and there is a box for each in that order.
        QTest::newRow("both failed, logged and announced at the end")
            << false << "1" << false << QStringList{"build %1", "print", "confirmed", "email %1", "ftp %1"}
            << ("Email Order\r\nEmail failed: refused\r\nFTP Failed: refused\r\n" + kEnd) << QStringList{email, ftp}
            << Then::FtpBackAndEmailOff;
    }
    // Checks a first HotSync in full, then runs the second one chosen by then. That one must show
    // no box, since an earlier failure has been announced already.
    void deliveryOutcomes()
    {
        QFETCH(bool, emailOk);
        QFETCH(QString, ftpActive);
        QFETCH(bool, ftpOk);
        QFETCH(QStringList, calls);
        QFETCH(QByteArray, logEnd);
        QFETCH(QStringList, boxes);
        QFETCH(Then, then);
        Quennet q;
        q.setting("OutPath", q.outFolder);
        q.setting("EmailActive", QStringLiteral("1"));
        // Left out of the store instead of stored as an empty text, so that the default applies.
        if (!ftpActive.isEmpty())
            q.setting("FTPActive", ftpActive);
        q.steps.email.succeeds = emailOk;
        q.steps.ftp.succeeds = ftpOk;
        q.start();
        q.child<QCheckBox>("chkPrint")->setChecked(true);
        q.control.runHotSync();
        const QString file = q.orderFile(2);
        // The placeholder is filled in here because the path is known only once the Quennet
        // exists. replaceInStrings() changes the list in place and returns it.
        QCOMPARE(q.steps.calls, calls.replaceInStrings(QStringLiteral("%1"), file));
        QVERIFY2(q.log().endsWith(logEnd), q.log().constData());
        QCOMPARE(q.boxes.texts(), boxes);
        for (const auto& box : q.boxes.shown())
            QCOMPARE(box.icon, MessageIcon::Critical);

        q.boxes.clear();
        switch (then) {
        case Then::Nothing:
            return;
        case Then::HandheldFailsTheFirstTransfer:
            // Fails the customer table, so this HotSync does not reach its own delivery step. A
            // box for the e-mail that failed earlier would have to be a repeated one.
            q.control.runHotSync({false});
            break;
        case Then::FtpBackAndEmailOff:
            q.steps.ftp.succeeds = true;
            q.setting("EmailActive", QStringLiteral("0"));
            // The running window works from the settings it holds in memory, so they are changed
            // along with the stored value.
            q.window->settings().g_iEmailActive = 0;
            q.control.runHotSync();
            // With e-mail off and FTP working again, the entry has nothing between "Email Order"
            // and its end.
            QVERIFY(q.log().endsWith("Upload of Order: Successful\r\nEmail Order\r\n" + kEnd));
            break;
        }
        QVERIFY(q.boxes.shown().isEmpty());
    }

    // No rounding takes place: 0.6 and 1.4 are both nearest to 1 and still count as off. Another
    // way of writing the same number, such as "1.0" or 1 between blanks, counts as on.
    void aDeliverySwitchIsOnOnlyAtExactlyOne_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("on");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("blanks around 1") << " 1 " << true;
        QTest::newRow("1.0") << "1.0" << true;
        QTest::newRow("0.6") << "0.6" << false;
        QTest::newRow("1.4") << "1.4" << false;
        QTest::newRow("2") << "2" << false;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("word") << "on" << false;
    }
    // The same text is given to both switches because UploadSettings holds them differently,
    // e-mail as a number and FTP as text. Both must come to the same decision.
    void aDeliverySwitchIsOnOnlyAtExactlyOne()
    {
        QFETCH(QString, stored);
        QFETCH(bool, on);
        Quennet q;
        q.setting("OutPath", q.outFolder);
        q.setting("EmailActive", stored);
        q.setting("FTPActive", stored);
        q.start();
        q.control.runHotSync();
        const QString file = q.orderFile(2);
        QCOMPARE(q.steps.calls.filter(QStringLiteral("email")), on ? QStringList{"email " + file} : QStringList());
        QCOMPARE(q.steps.calls.filter(QStringLiteral("ftp")), on ? QStringList{"ftp " + file} : QStringList());
    }

    // E-mail works throughout and FTP is down at first, so each file is delivered by one way and
    // waits for the other. The FTP calls are counted to show when a waiting file is tried again.
    void deliveriesThatFailedWaitAndEachGoesOutOnce()
    {
        Quennet q;
        q.setting("OutPath", q.outFolder);
        q.setting("EmailActive", QStringLiteral("1"));
        q.setting("FTPActive", QStringLiteral("1"));
        q.steps.ftp.succeeds = false; // the FTP server is down
        q.start();
        auto* waiting = q.child<QLabel>("lblWaiting");
        // isHidden() tells whether the label itself was hidden, whatever the state of the window
        // around it.
        QVERIFY(waiting->isHidden());
        q.control.runHotSync();
        // The first number counts files. The brackets count deliveries still to be made for each
        // way of sending.
        QCOMPARE(waiting->text(), QStringLiteral("Waiting to be sent: 1 order file (FTP 1)"));
        QVERIFY(waiting->isVisible());
        QCoreApplication::processEvents(); // what a HotSync has just tried is not tried again at once
        QCOMPARE(q.steps.calls.filter(QStringLiteral("ftp ")).size(), 1);
        // The next HotSync's file fails too; the first one is tried again once that HotSync is over.
        q.control.runHotSync();
        // One call from the first HotSync, one for the second one's own file and one more for the
        // first file make 3. The last comes after the HotSync, from the event loop, hence the
        // waiting comparison.
        QTRY_COMPARE(q.steps.calls.filter(QStringLiteral("ftp ")).size(), 3);
        QCOMPARE(waiting->text(), QStringLiteral("Waiting to be sent: 2 order files (FTP 2)"));
        QVERIFY2(q.log().contains("Sending Waiting Order File: " + q.orderFile(2).toUtf8() +
                                  "\r\nFTP Failed: refused\r\nStill waiting to be sent: " + q.orderFile(2).toUtf8()),
                 q.log().constData());

        // The server is back: the menu sends both, each once, and nothing waits any more.
        q.steps.ftp.succeeds = true;
        q.boxes.clear();
        q.steps.calls.clear();
        q.child<QAction>("mnuSendWaiting")->trigger();
        // The older file goes first. The e-mails went out during the two HotSyncs and must not be
        // sent again, so two FTP calls are the whole list.
        QCOMPARE(q.steps.calls, (QStringList{"ftp " + q.orderFile(2), "ftp " + q.orderFile(3)}));
        QVERIFY(waiting->isHidden());
        QVERIFY(q.boxes.shown().isEmpty());
        QVERIFY(q.log().endsWith("Sending Waiting Order File: " + q.orderFile(3).toUtf8() +
                                 "\r\nSent: " + q.orderFile(3).toUtf8() + "\r\n" + kEnd));
        // With nothing left to send, a second try makes no further call.
        q.child<QAction>("mnuSendWaiting")->trigger();
        QCOMPARE(q.steps.calls.size(), 2);
    }

    // The program is destroyed while a file waits, so the waiting delivery has to survive outside
    // it. Whether it still goes out is decided by the settings at the new start, not by those at
    // the time it failed.
    void whatWaitsGoesOutAtStartUpWithTheSettingsOfThen()
    {
        Quennet q;
        q.setting("OutPath", q.outFolder);
        q.setting("EmailActive", QStringLiteral("1"));
        q.setting("FTPActive", QStringLiteral("1"));
        q.steps.email.succeeds = q.steps.ftp.succeeds = false;
        q.start();
        q.control.runHotSync();
        // One file is waiting for two deliveries.
        QCOMPARE(q.child<QLabel>("lblWaiting")->text(),
                 QStringLiteral("Waiting to be sent: 1 order file (e-mail 1, FTP 1)"));
        q.boxes.clear();
        // The old program must be gone before start() builds the next. The window went with it, so
        // the pointer is cleared.
        q.program.reset();
        q.window = nullptr;
        // Started again with e-mail switched off meanwhile and the FTP server back.
        q.setting("EmailActive", QStringLiteral("0"));
        q.steps.ftp.succeeds = true;
        q.steps.calls.clear();
        q.start();
        // Sending begins without a HotSync or a menu command, from the event loop, so the test
        // waits until the label disappears.
        QTRY_VERIFY(q.child<QLabel>("lblWaiting")->isHidden());
        // The earlier calls were cleared, so this is what the new program did: FTP was made up
        // for, and the e-mail was dropped with a log line instead of being tried.
        QCOMPARE(q.steps.calls, QStringList{"ftp " + q.orderFile(2)});
        QVERIFY(q.log().contains(q.orderFile(2).toUtf8() +
                                 " is no longer sent by e-mail: e-mail is switched off in the settings\r\n"));
        QVERIFY(q.boxes.shown().isEmpty());
    }

    // Goes through a HotSync by hand, because the bar is used for two parts of it: writing the
    // order file and sending the order table back.
    void progressBarFollowsTheBuildAndTheTableSentBack()
    {
        Quennet q;
        q.setting("OutPath", q.outFolder);
        q.start();
        QCOMPARE(q.bar()->accessibleName(), QStringLiteral("HotSync progress"));
        QString whileBuilding;
        // Called in the middle of the build, which runs inside answer(). The text is caught here
        // because the bar has moved on to the next part by the time answer() returns. 2500 of
        // 10000 is 25%.
        q.steps.whileBuilding = [&q, &whileBuilding](const OrderHandoverRequest& request) {
            request.progress(2500, 10000);
            whileBuilding = q.barText();
        };
        q.control.startHotSync();
        QVERIFY(q.control.answer(true)); // the customer table: tables received leave the bar alone
        emit q.control.transferProgress(10, 20);
        QVERIFY(q.barText().isEmpty());
        QVERIFY(q.control.answer(true)); // the order table: the build, then the table sent back
        QCOMPARE(whileBuilding, QStringLiteral("Writing the order file: 25%"));
        QCOMPARE(q.barText(), QStringLiteral("Sending ORDER.MDB: 0%"));
        // 3072 of 6144 is 50%.
        emit q.control.transferProgress(3072, 6144);
        QCOMPARE(q.barText(), QStringLiteral("Sending ORDER.MDB: 50%"));
        // Ends the sending of the order table. The user table is received next, so its progress
        // must leave the 50% standing.
        QVERIFY(q.control.answer(true));
        emit q.control.transferProgress(6144, 6144);
        QCOMPARE(q.barText(), QStringLiteral("Sending ORDER.MDB: 50%"));
        QVERIFY(q.control.answer(true));
        // All four transfers have been answered by now. The end of the HotSync is what empties the
        // bar.
        q.control.endHotSync();
        // Idle again: empty, and progress from outside a HotSync does not move it.
        QCOMPARE(q.bar()->value(), 0);
        QVERIFY(q.barText().isEmpty());
        // Would show 50% if it were taken.
        emit q.control.transferProgress(100, 200);
        QVERIFY(q.barText().isEmpty());
    }

    // The build is told the file, the handheld's name and the deliveries to come, and the name
    // returns when the transfer is confirmed, so both calls speak of the same handheld.
    void theRequestTellsTheBuildWhichHandheldAndWhichDeliveries()
    {
        Quennet q;
        q.setting("OutPath", q.outFolder);
        q.setting("FTPActive", QStringLiteral("1"));
        // A sender address does not switch e-mail on, which is why "ftp" is the one delivery in
        // the request.
        q.setting("EmailFrom", QStringLiteral("Orders <orders@example.com>"));
        q.control.setDeviceName(QStringLiteral("Sam Sales"));
        q.start();
        q.control.runHotSync();
        QCOMPARE(q.steps.lastRequest.orderFilePath, q.orderFile(2));
        QCOMPARE(q.steps.lastRequest.deviceName, QStringLiteral("Sam Sales"));
        QCOMPARE(q.steps.lastRequest.deliveries, QStringList{"ftp"});
        QVERIFY(q.steps.calls.contains(QStringLiteral("confirmed Sam Sales")));
    }

    void refusals_data()
    {
        QTest::addColumn<bool>("settingsOpen");
        QTest::addColumn<QString>("line");
        QTest::newRow("settings dialog open") << true << "Error: Settings form was open";
        // The log writes this path with a backslash whatever the platform, unlike the outcome
        // line, which has Empty/ORDER.MDB.
        QTest::newRow("no empty order table") << false << "Error: Can't find the Empty\\Order.mdb file";
    }
    // Both cases are turned away before the first table is requested, and the file index stays at
    // 1. A HotSync that fails later has spent its index.
    void refusals()
    {
        QFETCH(bool, settingsOpen);
        QFETCH(QString, line);
        // One flag sets both conditions: with the dialog open the empty table is in place, and
        // with the table missing the dialog stays closed. So each row has a single reason to be
        // refused.
        Quennet q(settingsOpen);
        q.start();
        // The start has already complained about a missing Empty folder. That box does not belong
        // to the HotSync.
        q.boxes.clear();
        if (settingsOpen)
            q.child<QAction>("mnuSettings")->trigger();
        q.control.runHotSync();
        QVERIFY(q.control.requests().isEmpty());
        QCOMPARE(q.log(), kStart + line.toUtf8() + "\r\n" + kEnd);
        QCOMPARE(q.store.text(QStringLiteral("FileIndex")), QStringLiteral("1"));
        QCOMPARE(q.window->sequence().step(), qint16(13));
        // Only the open dialog brings a box, as the user can do something about it at once. The
        // missing table is left to the log.
        QCOMPARE(q.boxes.texts(),
                 settingsOpen ? QStringList{QStringLiteral("Please close the settings form, and try hot sync again!")}
                              : QStringList());
    }

    // The log is not needed for the exchange, so a HotSync without one still reaches step 5.
    void aLogThatCannotBeWrittenIsReportedAndTheProgramGoesOn()
    {
        Quennet q;
        q.setting("OutPath", q.outFolder);
        // A folder with the log's name keeps a file of that name from being opened.
        QVERIFY(QDir(q.appFolder).mkdir(QStringLiteral("LogFile.txt")));
        q.start();
        q.control.runHotSync();
        // One box for the whole HotSync, although its entry has many lines.
        QCOMPARE(q.boxes.shown().size(), 1);
        QVERIFY(q.boxes.texts().first().contains(QStringLiteral("LogFile.txt")));
        QCOMPARE(q.window->sequence().step(), qint16(5));
        q.boxes.clear();
        QVERIFY(QDir(q.appFolder).rmdir(QStringLiteral("LogFile.txt")));
        q.control.runHotSync();
        QVERIFY(q.boxes.shown().isEmpty());
        // Only the second HotSync is in the file. The entry that could not be written is not added
        // later.
        QCOMPARE(q.log().count("*****Start Sync******"), 1);
    }

    // The program's own code is "QN27". The comparison minds upper and lower case, so "qn27"
    // belongs to some other program and gets no request, no log entry and no new step.
    void anotherCreatorCodeChangesNothing()
    {
        Quennet q;
        // Not shown, so that the status keeps its first text and a change by the HotSync would be
        // noticed.
        q.start(false);
        q.control.runHotSync({}, QStringLiteral("qn27"));
        QVERIFY(q.control.requests().isEmpty());
        QVERIFY(!QFile::exists(q.appFolder + QStringLiteral("/LogFile.txt")));
        QCOMPARE(q.window->sequence().step(), qint16(0));
        QCOMPARE(q.status(), QStringLiteral("Do HotSync to begin"));
    }

    // Plays a HotSync that breaks off without an end signal. The next start must not carry on from
    // the step where the first one stopped.
    void aSecondStartWithoutEndBeginsAfresh()
    {
        Quennet q;
        q.setting("OutPath", q.outFolder);
        q.start();
        q.control.startHotSync();
        q.control.answer(true); // customers in, orders requested
        QCOMPARE(q.window->sequence().step(), qint16(3));
        // The abandoned HotSync had already taken index 2, so this one writes to sales1-3.txt.
        q.control.runHotSync();
        const QByteArray log = q.log();
        // The abandoned entry is not in the log. Just the second HotSync left one.
        QCOMPARE(log.count("*****Start Sync******"), 1);
        QVERIFY(log.contains("Order Text File Name: " + q.orderFile(3).toUtf8()));
        QCOMPARE(q.window->sequence().step(), qint16(5));
    }

    // A stored index that is no number counts as 1, so 2 would be next. That file exists, so the
    // program goes on to 3 and stores 3 as the index in use.
    void anExistingOrderFileIsNeverOverwritten()
    {
        Quennet q;
        q.setting("OutPath", q.outFolder);
        q.setting("FileIndex", QStringLiteral("not a number"));
        QVERIFY(TestEnvironment::writeFile(q.orderFile(2), "older order\r\n"));
        q.start();
        QCOMPARE(q.window->settings().m_lFileIndex, 1);
        q.control.runHotSync();
        QCOMPARE(TestEnvironment::readFile(q.orderFile(2)), QByteArray("older order\r\n"));
        QVERIFY(QFile::exists(q.orderFile(3)));
        QCOMPARE(q.store.text(QStringLiteral("FileIndex")), QStringLiteral("3"));
    }

    void outcomeLineAfterASuccessfulHotSync()
    {
        Quennet q;
        q.setting("OutPath", q.outFolder);
        q.start();
        QVERIFY(q.outcome().isEmpty());
        q.control.runHotSync();
        // The time is that of the fixed clock, and one line is what the fake build reports.
        QCOMPARE(q.outcome(), "Last HotSync 14 Mar 2026 09:26:53: order file " + q.orderFile(2) + " written, 1 line.");
        QVERIFY(!q.outcomeInRed());
        QVERIFY(q.child<QPushButton>("cmdViewSyncLog")->isHidden());
        // The status line keeps its own texts.
        QCOMPARE(q.status(), QStringLiteral("Ready For Sync!"));
        // The old result goes as soon as a new HotSync starts, so that it cannot be taken for the
        // result of the running one.
        q.control.startHotSync();
        QVERIFY(q.outcome().isEmpty());
    }

    void outcomeLineNamesTheStepThatFailed_data()
    {
        // Answers in the order of the transfers. Those past the end of the list succeed, so {true,
        // false} fails the order table and an empty list fails none.
        QTest::addColumn<QList<bool>>("results");
        QTest::addColumn<QString>("breakage"); // "", "no empty table", "build", "e-mail", "ftp", "early end"
        // True from the third transfer on, because the file is built as soon as the order table
        // has arrived.
        QTest::addColumn<bool>("orderFileWritten");
        QTest::addColumn<QString>("step");
        QTest::newRow("empty order table missing")
            << QList<bool>{} << "no empty table" << false << "the empty order table Empty/ORDER.MDB is missing";
        QTest::newRow("customer table") << QList<bool>{false} << "" << false << "receiving the customer table";
        QTest::newRow("order table") << QList<bool>{true, false} << "" << false << "receiving the order table";
        QTest::newRow("order file") << QList<bool>{} << "build" << false << "writing the order file";
        QTest::newRow("emptying the handheld")
            << QList<bool>{true, true, false} << "" << true << "clearing the handheld's orders";
        QTest::newRow("user table") << QList<bool>{true, true, true, false} << "" << true << "receiving the user table";
        QTest::newRow("e-mail") << QList<bool>{} << "e-mail" << true << "e-mailing the order file";
        QTest::newRow("FTP") << QList<bool>{} << "ftp" << true << "storing the order file by FTP";
        QTest::newRow("link lost") << QList<bool>{} << "early end" << false
                                   << "the HotSync ended before all tables were exchanged";
    }
    // Brings about one failure per row and expects the outcome line to name that step, with the
    // order file mentioned only if it was written. A good HotSync then has to clear the warning.
    void outcomeLineNamesTheStepThatFailed()
    {
        QFETCH(QList<bool>, results);
        QFETCH(QString, breakage);
        QFETCH(bool, orderFileWritten);
        QFETCH(QString, step);
        Quennet q(breakage != QLatin1String("no empty table"));
        q.setting("OutPath", q.outFolder);
        q.setting("EmailActive", QStringLiteral("1"));
        q.setting("FTPActive", QStringLiteral("1"));
        q.steps.outcome = breakage == QLatin1String("build") ? OrderBuild::Failed : OrderBuild::Written;
        q.steps.email.succeeds = breakage != QLatin1String("e-mail");
        q.steps.ftp.succeeds = breakage != QLatin1String("ftp");
        q.start();
        // The start signal is followed at once by the end, with no transfer answered. runHotSync()
        // would have answered them.
        if (breakage == QLatin1String("early end")) {
            q.control.startHotSync();
            q.control.endHotSync();
        } else {
            q.control.runHotSync(results);
        }
        const QString done = orderFileWritten ? ": order file " + q.orderFile(2) + " written, 1 line" : QString();
        QCOMPARE(q.outcome(),
                 "Last HotSync 14 Mar 2026 09:26:53" + done + ".\nFailed: " + step + ". The sync log has the details.");
        QVERIFY(q.outcomeInRed());
        // The log is one click away.
        auto* viewLog = q.child<QPushButton>("cmdViewSyncLog");
        QVERIFY(viewLog->isVisible());
        viewLog->click();
        QCOMPARE(q.viewer.opened, QStringList{q.appFolder + QStringLiteral("/LogFile.txt")});
        // A good HotSync afterwards clears the red.
        q.steps.outcome = OrderBuild::Written;
        q.steps.email.succeeds = q.steps.ftp.succeeds = true;
        // The table is put back while the program is running, so it has to be looked for at each
        // HotSync and not just at the start.
        if (breakage == QLatin1String("no empty table"))
            TestEnvironment::copyInstalledTable(QStringLiteral("Empty/ORDER.MDB"),
                                                q.appFolder + QStringLiteral("/Empty/ORDER.MDB"));
        q.control.runHotSync();
        QVERIFY(!q.outcomeInRed());
        QVERIFY(viewLog->isHidden());
    }

    // Chooses the data folder first and then runs a whole HotSync on it. Tables and log must both
    // end up in the user's folder, while the order file still goes to the output folder.
    void aReadOnlyApplicationFolderGivesWayToTheUsersDataFolder()
    {
        Quennet q;
        // Kept because q.appFolder is about to be pointed at the chosen folder.
        const QString applicationFolder = q.appFolder;
        for (const QString& table : DataFolder::installedTables())
            QVERIFY(TestEnvironment::copyInstalledTable(table, applicationFolder + QLatin1Char('/') + table));
        const DataFolder::Locations at{applicationFolder, q.env.file(QStringLiteral("share/binstocking")),
                                       q.env.file(QStringLiteral("data/binstocking"))};
        // Whoever runs the test (root can write anywhere), the application folder counts as read-only.
        const DataFolder::Choice data = DataFolder::choose(at, [&](const QString& folder) {
            // Turns the application folder down by its path and puts the real question to other
            // folders.
            return !folder.startsWith(applicationFolder) && DataFolder::canCreateFiles(folder);
        });
        QVERIFY2(data.perUser && data.error.isEmpty(), qPrintable(data.error));
        // Set before start(), which hands appFolder to the program.
        q.appFolder = data.folder;
        q.setting("OutPath", q.outFolder);
        q.start();
        QVERIFY(q.boxes.shown().isEmpty()); // the empty order table came along: no "can't find Empty folder"
        QCOMPARE(q.control.runHotSync(), 4);
        // The empty table that is sent back counts as well: it must come from the copy in the
        // user's folder.
        for (const auto& request : q.control.requests())
            QVERIFY2(request.path.startsWith(at.perUserFolder + QLatin1Char('/')), qPrintable(request.path));
        QVERIFY(q.log().contains("Upload of Order: Successful"));
        QVERIFY(!QFile::exists(applicationFolder + QStringLiteral("/LogFile.txt")));
        QVERIFY(QFile::exists(q.orderFile(2)));
        q.child<QAction>("mnuAbout")->trigger();
        QCOMPARE(q.child<QLabel>("lblDataFolder")->text(), "Tables and sync log: " + data.folder);
    }

    void keyboardAndAMaximisedWindow()
    {
        Quennet q;
        q.start();
        QStringList menus;
        for (const QAction* menu : q.window->menuBar()->actions())
            menus.append(menu->text());
        // The ampersands are part of the comparison, since they give the menus their access keys.
        QCOMPARE(menus, (QStringList{"&Options", "&Help"}));
        QCOMPARE(q.child<QLabel>("Label1")->buddy(), q.child<QLineEdit>("txtOFileName"));
        QCOMPARE(q.window->focusWidget(), q.child<QCheckBox>("chkPrint"));
        // Maximised, the controls stay together in the middle rather than at the screen's edges.
        q.window->resize(1600, 1000);
        // Makes the layout place its children now. After a resize the new positions might
        // otherwise wait for the event loop.
        q.window->centralWidget()->layout()->activate();
        const int left = q.child<QLabel>("Label1")->mapTo(q.window, QPoint()).x();
        auto* quit = q.child<QPushButton>("Quit");
        // left is the distance from the window's left edge to Label1, right the distance from the
        // end of Quit to the right edge. In a window 1600 wide both must be large and nearly the
        // same, with 40 pixels allowed for uneven margins.
        const int right = q.window->width() - quit->mapTo(q.window, QPoint(quit->width(), 0)).x();
        QVERIFY2(left > 200 && qAbs(left - right) < 40, qPrintable(QStringLiteral("%1 %2").arg(left).arg(right)));
    }

    void theLargestIndexStopsTheHotSyncInsteadOfWrapping()
    {
        Quennet q;
        // The largest signed 32-bit number. The settings dialog refuses it, but a stored value can
        // still hold it. One more would wrap round to a negative number, so the HotSync is given
        // up before the first table is requested.
        q.setting("FileIndex", QStringLiteral("2147483647"));
        q.start();
        q.control.runHotSync();
        QVERIFY(q.control.requests().isEmpty());
        QCOMPARE(q.window->sequence().step(), qint16(13));
        QVERIFY(q.log().contains("the order file index is used up"));
    }
};

QTEST_MAIN(TestUploadWindow)
#include "test_upload_window.moc"
