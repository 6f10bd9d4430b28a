/*
 * Sets up a handheld with orders and a Quennet window to receive them. prepare() creates the
 * folders, fills the device and sets the output folder; start() then creates the program and shows
 * its window; sync() runs one HotSync in a child process while this process's event loop serves
 * the window. A test then compares the window, log() and the printed texts with
 * expectedReceipts(). Later members are built from earlier ones, so the declaration order is also
 * the order the setup needs.
 */
#pragma once

#include "BackgroundWork.h"
#include "Clock.h"
#include "FakeOrderSteps.h"
#include "FolderPaths.h"
#include "LocalSyncControl.h"
#include "PasswordProtector.h"
#include "PdfText.h"
#include "QuennetOrderSteps.h"
#include "QuennetProgram.h"
#include "ReceiptPrintingModule.h"
#include "ScriptedFolderPicker.h"
#include "ScriptedMessageBoxes.h"
#include "SettingsStore.h"
#include "TableFiles.h"
#include "TestEnvironment.h"
#include "UploadSettings.h"
#include "UploadWindow.h"

#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>

// Quennet's main window in this process on the real handheld link, its HotSyncs run by the real
// handheld command; only the message boxes and the file picker are scripted.
struct ReceiptHotSync
{
    TestEnvironment env; // first: the link and the settings live in its folders
    // Paths inside env: prepare() creates app and orders, and hands device to the init command.
    QString app = env.file(QStringLiteral("app"));
    QString device = env.file(QStringLiteral("device"));
    QString orders = env.file(QStringLiteral("orders"));
    LocalSyncControl control;
    ScriptedMessageBoxes boxes;
    RecordingLogViewer viewer;
    SystemClock clock;
    SodiumPasswordProtector protector;
    // Built with protector, so it must stay declared below it: members are initialised in
    // declaration order.
    SettingsStore store{UploadSetting::table(), protector};
    // The printing module of the build's application folder, as the program loads it.
    ReceiptPrintingModule printers{{QStringLiteral(APP_DIR)}};
    // The installed program's steps; the settings turn no delivery on, so nothing leaves the machine.
    QuennetOrderSteps steps{app, boxes, NetworkOptions{}, printers};
    ScriptedSaveFilePicker picker;
    ScriptedFolderPicker folderPicker;
    FolderBrowser folders{folderPicker, protector};
    // Receipts printed, and the order file built, on threads of their own, as in the program.
    ThreadWork work;
    // Null until start(). Being declared after the services it receives, it is destroyed before
    // them.
    std::unique_ptr<QuennetProgram> program;
    // Points into program and is not owned. It is null before start(), so child() needs start()
    // first.
    UploadWindow* window = nullptr;

    static QString handheldProgram() { return QDir(TestEnvironment::appDir()).filePath(QStringLiteral("handheld")); }

    // Runs the handheld command while this process's event loop serves the window; its exit code,
    // or -1 when it did not finish.
    static int handheld(const QStringList& arguments, QString* output = nullptr)
    {
        QProcess process;
        // The spy's wait() runs an event loop, so the window can answer the link.
        // QProcess::waitForFinished() would block this thread, and the command and the window
        // would wait for one another.
        QSignalSpy finished(&process, &QProcess::finished);
        process.start(handheldProgram(), arguments);
        // A command that cannot be started emits no finished signal, so it also ends here after 60
        // seconds with -1.
        if (!finished.wait(60000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        if (output)
            *output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        // The exit code has no meaning after a crash, so a crash counts as -1 too.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // The salesperson's day on the device: two customers with purchase order numbers and their
    // order lines; Quennet's folder holds the user table an earlier HotSync brought.
    QString prepare()
    {
        // Returns an empty string on success, otherwise the text of the first step that failed,
        // with the command's output where a command was run.
        QDir().mkpath(app);
        QDir().mkpath(orders);
        if (!TestEnvironment::copyInstalledTable(TableFiles::emptyOrders(),
                                                 FolderPaths::join(app, TableFiles::emptyOrders())))
            return QStringLiteral("cannot install the empty order table");
        // These values come back as the header of expectedReceipts(), so change both together.
        const QList<QStringList> commands{{"init", device, "--user-name", "Ann Seller", "--address", "12 Depot Rd",
                                           "--csz", "Decatur, IL 62521", "--phone", "555-0100", "--fax", "555-0199"}};
        for (const QStringList& command : commands) {
            QString output;
            if (handheld(command, &output) != 0)
                return command.join(' ') + QStringLiteral(": ") + output;
        }
        const QString parts = FolderPaths::join(device, TableFiles::onHandheld(TableFiles::partsTable()));
        const QString customers = FolderPaths::join(device, TableFiles::onHandheld(TableFiles::customersTable()));
        // P-200 has no customer part number and no second description, and its price of 1234.5
        // needs a thousands separator and a second decimal on the receipt.
        if (!TestEnvironment::addRow(parts, {"P-100", "A-77", "1", "Widget", "Blue", "12.50", "BIN-4", "2", "10"}) ||
            !TestEnvironment::addRow(parts, {"P-200", "", "2", "Gadget", "", "1234.5", "BIN-5", "", ""}) ||
            !TestEnvironment::addRow(
                customers, {"C1", "Acme Supply", "1 Main St", "Springfield", "IL", "62701", "555-0111", "Pat"}) ||
            !TestEnvironment::addRow(customers,
                                     {"C2", "Bolt Co", "2 Oak Ave", "Decatur", "IL", "62521", "555-0112", "Lee"}))
            return QStringLiteral("cannot fill the device's tables");
        // An order command takes pairs of part and quantity: C1 orders 3 of P-100 and 1 of P-200,
        // C2 orders 5 of P-100.
        for (const QStringList& command :
             {QStringList{"set-po", device, "C1", "PO-1001"}, QStringList{"set-po", device, "C2", "PO-1002"},
              QStringList{"order", device, "C1", "P-100", "3", "P-200", "1"},
              QStringList{"order", device, "C2", "P-100", "5"}}) {
            QString output;
            if (handheld(command, &output) != 0)
                return command.join(' ') + QStringLiteral(": ") + output;
        }
        // QFile::copy() refuses an existing target, so prepare() serves one call per fixture.
        if (!QFile::copy(FolderPaths::join(device, TableFiles::onHandheld(TableFiles::userInfoTable())),
                         FolderPaths::join(app, TableFiles::userInfo())))
            return QStringLiteral("cannot copy the user table");
        store.setText(QStringLiteral("OutPath"), orders + QLatin1Char('/'));
        return {};
    }

    void start()
    {
        // The services are matched by position. The three numbers are the version, 6.2.22.
        program = std::make_unique<QuennetProgram>(UploadServices{control,
                                                                  boxes,
                                                                  folders,
                                                                  viewer,
                                                                  clock,
                                                                  store,
                                                                  printers,
                                                                  steps,
                                                                  app,
                                                                  QStringLiteral("sales1"),
                                                                  {6, 2, 22},
                                                                  picker,
                                                                  &work});
        window = &program->window();
        window->show();
    }
    template <typename T> T* child(const char* name) { return window->findChild<T*>(QString::fromLatin1(name)); }
    // Needs prepare() and start() first; a timeout or crash gives -1, as in handheld().
    int sync() { return handheld({QStringLiteral("sync"), device, QStringLiteral("--wait"), QStringLiteral("30")}); }
    QString log() const { return QString::fromUtf8(TestEnvironment::readFile(app + QStringLiteral("/LogFile.txt"))); }

    static QString today() { return QDate::currentDate().toString(QStringLiteral("MM - dd - yy")); }

    // The texts of the two acknowledgments of prepare()'s orders, top to bottom and left to right.
    static QList<QStringList> expectedReceipts()
    {
        const QStringList header{"Ann Seller",      "12 Depot Rd",  "Decatur, IL 62521",
                                 "Tel 555-0100",    "Fax 555-0199", "* * * A C K N O W L E D G M E N T * * *",
                                 "DATE: " + today()};
        // The first three headings stand above the order's number, customer code and date; the
        // other six head the order lines, the last being a dashed rule of 94 dashes with the final
        // space trimmed.
        const QStringList headings{"CUSTOMER PO #",
                                   "CUSTOMER CODE",
                                   "REQUESTED DATE",
                                   "ORDER QTY.",
                                   "CUSTOMER PART # / DESC.",
                                   "PART #",
                                   "UNIT PRICE",
                                   "TOTAL PRICE",
                                   QStringLiteral("- ").repeated(94).trimmed()};
        auto receipt = [&](const QStringList& customer, const QString& po, const QString& code,
                           const QStringList& lines) {
            // The sequence is header, customer address, three headings, their three values, the
            // remaining headings, then the lines. It follows the position on the page, not the
            // order in which the program may draw.
            QStringList texts = header + customer;
            texts << headings.mid(0, 3) << po << code << today() << headings.mid(3) << lines;
            return texts;
        };
        // The totals are quantity times price: 3 x 12.50 = 37.50 and 5 x 12.50 = 62.50. Empty
        // fields add no text, so P-200 has five texts where P-100 has seven.
        return {receipt({"Acme Supply", "1 Main St", "Springfield, IL 62701"}, "PO-1001", "C1",
                        {"3", "P-100", "A-77", "12.50", "37.50", "Widget", "Blue", "1", "P-200", "1,234.50", "1,234.50",
                         "Gadget"}),
                receipt({"Bolt Co", "2 Oak Ave", "Decatur, IL 62521"}, "PO-1002", "C2",
                        {"5", "P-100", "A-77", "12.50", "62.50", "Widget", "Blue"})};
    }
};
