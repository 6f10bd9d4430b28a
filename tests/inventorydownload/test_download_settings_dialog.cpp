/*
 * Drives the settings dialog of the main window through its own widgets, with the sync control,
 * message boxes, folder picker and clock replaced by fakes. Each test builds a fresh Pellory,
 * whose constructor stores two existing folders before openSettings() creates the program, so the
 * window starts from valid settings. The tests then type into or click widgets found by object
 * name. Results are compared in up to three places: the dialog's boxes, the window's folders() and
 * the settings file.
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
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

namespace {

// Both builds succeed without logging or touching a table, so a HotSync gets straight to its
// transfer requests.
class NoBuilders : public InventoryBuilders
{
public:
    bool buildParts(SyncLog&) override { return true; }
    bool buildCustomers(SyncLog&) override { return true; }
};

// Pellory's main window on fakes, with its settings dialog opened from the menu.
struct Pellory
{
    // Declared first because the folder paths below are initialised from it, and members are
    // initialised in declaration order.
    TestEnvironment env;
    QString appFolder = env.file(QStringLiteral("app"));
    QString parts = env.file(QStringLiteral("parts"));
    QString customers = env.file(QStringLiteral("customers"));
    FakeSyncControl control;
    ScriptedMessageBoxes boxes;
    ScriptedFolderPicker picker;
    RecordingLogViewer viewer;
    FixedClock clock;
    SodiumPasswordProtector protector;
    SettingsStore store{DownloadSetting::table(), protector};
    FolderBrowser folders{picker, protector};
    NoBuilders builders;
    // Declared after every service passed to it, so it is destroyed before them.
    std::unique_ptr<PelloryProgram> program;
    // Neither pointer owns its object, and both stay null until openSettings() has run. box(),
    // button(), isOpen() and status() dereference them, so they need that call first.
    DownloadItemsWindow* window = nullptr;
    QDialog* dialog = nullptr;

    Pellory()
    {
        for (const QString& folder : {appFolder, parts, customers})
            QDir().mkpath(folder);
        // Stored without a trailing separator, which lets the tests tell the window's copy
        // (".../parts/") from the stored one (".../parts").
        store.setText(QStringLiteral("PartsFile"), parts);
        store.setText(QStringLiteral("CustomerFile"), customers);
    }
    QDialog* openSettings()
    {
        // Only the first call creates the program; later calls trigger the menu action again on
        // the same window.
        if (!window) {
            program = std::make_unique<PelloryProgram>(
                DownloadServices{control, boxes, folders, viewer, clock, store, &builders, appFolder, {6, 2, 29}});
            window = &program->window();
            window->show();
            QCoreApplication::processEvents(); // the program's first turn of its event loop
        }
        window->findChild<QAction*>(QStringLiteral("mnuSettings"))->trigger();
        // Looked up after each trigger, because a dialog closed earlier is destroyed and the old
        // pointer would dangle.
        dialog = window->findChild<QDialog*>(QStringLiteral("frmSettings"));
        return dialog;
    }
    QLineEdit* box(const char* name) { return dialog->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    QPushButton* button(const char* name) { return dialog->findChild<QPushButton*>(QString::fromLatin1(name)); }
    // Searches from the window instead of using the dialog member, which may point to a deleted
    // object after closing. A dialog that is hidden but not yet deleted counts as closed.
    bool isOpen()
    {
        const auto* open = window->findChild<QDialog*>(QStringLiteral("frmSettings"));
        return open && open->isVisible();
    }
    QString status() { return window->findChild<QLabel*>(QStringLiteral("Message"))->text(); }
    // Reads the settings file through a separate QSettings, bypassing the store's own lookup.
    // "PartsFile" is read as "Settings/PartsFile"; a missing key gives an empty string.
    QString stored(const char* key)
    {
        return QSettings(store.filePath(), QSettings::IniFormat)
            .value(QStringLiteral("Settings/") + QLatin1String(key))
            .toString();
    }
};

const QString kPartsQuestion = QStringLiteral(
    "The path to the parts file is not valid or you do not have permissions!\nSave this setting anyway?");
const QString kCustomerQuestion = QStringLiteral(
    "The path to the customer file is not valid or you do not have permissions!\nSave this setting anyway?");

} // namespace

class TestDownloadSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void opensOnTheWindowsFolders()
    {
        Pellory p;
        QDialog* dialog = p.openSettings();
        QVERIFY(dialog && dialog->isVisible() && !dialog->isModal());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Settings"));
        // The window's settings check has added the separators by now.
        QCOMPARE(p.box("txtPartsPath")->text(), p.parts + QLatin1Char('/'));
        QCOMPARE(p.box("txtCustPath")->text(), p.customers + QLatin1Char('/'));
        QCOMPARE(p.box("txtMajor")->text(), QStringLiteral("6"));
        QCOMPARE(p.box("txtMinor")->text(), QStringLiteral("2"));
        QVERIFY(!p.box("txtMajor")->isEnabled() && !p.box("txtMinor")->isEnabled());
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("lblCust"))->buddy(), p.box("txtCustPath"));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("lblParts"))->buddy(), p.box("txtPartsPath"));
        QCOMPARE(p.box("txtPartsPath")->nextInFocusChain(), p.box("txtCustPath"));
        QCOMPARE(dialog->focusWidget(), p.box("txtPartsPath"));
        QVERIFY(p.button("cmdOK")->isDefault());
        // Compares pointers: a second trigger while the dialog is open must not create another
        // one.
        QCOMPARE(p.openSettings(), dialog); // one instance, brought forward

        // The version boxes are shown only: what is typed there never reaches the handheld.
        p.box("txtMajor")->setText(QStringLiteral("9"));
        // Both folders exist, so OK closes the dialog without asking anything and no answer has to
        // be queued.
        p.button("cmdOK")->click();
        QVERIFY(!p.isOpen());
        p.control.runHotSync();
        // Without this check an empty request list would let the loop below pass without comparing
        // anything.
        QVERIFY(!p.control.requests().isEmpty());
        for (const auto& request : p.control.requests())
            QCOMPARE(request.majorVersion, quint8(6));
    }

    void okChecksBothFolders_data()
    {
        QTest::addColumn<QString>("partsTyped"); // "parts" and "customers" exist, "missing" does not
        QTest::addColumn<QString>("customersTyped");
        QTest::addColumn<QList<MessageAnswer>>("answers");
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<int>("foldersSaved"); // 2 both, 1 only the parts folder, 0 none
        QTest::addColumn<QString>("status");

        QTest::newRow("both valid") << "parts/"
                                    << "customers/" << QList<MessageAnswer>() << QStringList() << 2
                                    << "Ready For Sync!";
        QTest::newRow("typed without separator")
            << "parts"
            << "customers" << QList<MessageAnswer>() << QStringList() << 2 << "Ready For Sync!";
        // Yes saves the folder although it is missing, so the dialog closes, but the status still
        // reports the settings as invalid.
        QTest::newRow("parts missing, Yes") << "missing"
                                            << "customers" << QList<MessageAnswer>{MessageAnswer::Yes}
                                            << QStringList{kPartsQuestion} << 2 << "Invalid Settings!";
        // An empty path raises the same question as a missing folder. No ends the check there, so
        // the valid customer folder is not saved either.
        QTest::newRow("parts empty, No") << ""
                                         << "customers" << QList<MessageAnswer>{MessageAnswer::No}
                                         << QStringList{kPartsQuestion} << 0 << "Invalid Settings!";
        // The parts folder is checked and saved first, so No to the second question leaves one
        // folder saved. Typing "customers" as the parts folder makes that save visible, since it
        // is valid but differs from the starting value.
        QTest::newRow("customers missing, No") << "customers"
                                               << "missing" << QList<MessageAnswer>{MessageAnswer::No}
                                               << QStringList{kCustomerQuestion} << 1 << "Invalid Settings!";
    }
    void okChecksBothFolders()
    {
        QFETCH(QString, partsTyped);
        QFETCH(QString, customersTyped);
        QFETCH(QList<MessageAnswer>, answers);
        QFETCH(QStringList, questions);
        QFETCH(int, foldersSaved);
        QFETCH(QString, status);
        Pellory p;
        // An empty name stays empty, so that row really leaves the box blank.
        const auto inTest = [&p](const QString& name) { return name.isEmpty() ? name : p.env.file(name); };
        p.openSettings();
        p.box("txtPartsPath")->setText(inTest(partsTyped));
        p.box("txtCustPath")->setText(inTest(customersTyped));
        // Queued before the click, because the questions are asked and answered while click()
        // runs.
        for (MessageAnswer answer : answers)
            p.boxes.answerNext(answer);
        p.button("cmdOK")->click();

        QCOMPARE(p.boxes.texts(), questions);
        const bool closes = foldersSaved == 2;
        QCOMPARE(p.isOpen(), !closes);
        QCOMPARE(p.status(), status);
        // Saved as typed, in the window and in the store; a folder not saved stays as it was.
        QCOMPARE(p.program->folders().m_sPartsPath,
                 foldersSaved >= 1 ? inTest(partsTyped) : p.parts + QLatin1Char('/'));
        // An unsaved folder differs between the two places: the window holds it with the separator
        // its check added, the store still without.
        QCOMPARE(p.stored("PartsFile"), foldersSaved >= 1 ? inTest(partsTyped) : p.parts);
        QCOMPARE(p.program->folders().m_sCustomersPath,
                 closes ? inTest(customersTyped) : p.customers + QLatin1Char('/'));
        QCOMPARE(p.stored("CustomerFile"), closes ? inTest(customersTyped) : p.customers);
        // section() cuts the typed text at the first separator, so "parts/" and "parts" both lead
        // to ".../parts/parts.txt" with a single separator.
        if (foldersSaved >= 1 && !partsTyped.isEmpty())
            QCOMPARE(p.program->folders().partsFullPath(),
                     p.env.file(partsTyped.section(QLatin1Char('/'), 0, 0) + "/parts.txt"));
        if (closes) {
            // The window's own check, when it becomes active again, agrees.
            p.window->checkSettings();
            QCOMPARE(p.status(), status);
            return;
        }
        // Both boxes show the window's folders again (a parts folder just saved included); the one
        // at fault is selected and has the focus.
        QCOMPARE(p.box("txtPartsPath")->text(), p.program->folders().m_sPartsPath);
        QCOMPARE(p.box("txtCustPath")->text(), p.program->folders().m_sCustomersPath);
        // Nothing saved means the parts folder was refused; one saved means the check got past it
        // and stopped at the customer folder.
        QLineEdit* atFault = p.box(foldersSaved == 0 ? "txtPartsPath" : "txtCustPath");
        QCOMPARE(atFault->selectedText(), atFault->text());
        QCOMPARE(p.dialog->focusWidget(), atFault);
    }

    void browsingStartsWhereEitherProgramLastBrowsed()
    {
        Pellory p;
        // As Quennet's dialog leaves it: in Pellory's settings.
        p.store.setText(QStringLiteral("LastDir"), p.env.path() + QLatin1Char('/'));
        p.openSettings();
        // The first browse opens in the stored LastDir. Choosing the customers folder fills the
        // box and moves LastDir there, so the second browse opens in customers; cancelling it
        // changes neither the parts box nor LastDir.
        p.picker.chooseNext(p.customers);
        p.button("cmdBrowse2")->click();
        QCOMPARE(p.box("txtCustPath")->text(), p.customers + QLatin1Char('/'));
        p.picker.cancelNext();
        p.button("cmdBrowse1")->click();
        QCOMPARE(p.box("txtPartsPath")->text(), p.parts + QLatin1Char('/'));
        QCOMPARE(p.picker.openedIn(), (QStringList{p.env.path() + QLatin1Char('/'), p.customers + QLatin1Char('/')}));
        QCOMPARE(p.store.text(QStringLiteral("LastDir")), p.customers + QLatin1Char('/'));
    }

    void closeBoxSavesNothing()
    {
        Pellory p;
        p.openSettings();
        p.box("txtPartsPath")->setText(p.env.file(QStringLiteral("elsewhere")));
        // QPointer turns null when the dialog is deleted. QTRY_VERIFY keeps the event loop running
        // meanwhile, so a deletion deferred to the loop can take place.
        QPointer<QDialog> dialog(p.dialog);
        dialog->close();
        QTRY_VERIFY(dialog.isNull());
        // The typed folder does not exist, yet no question appears: closing skips the check that
        // OK makes.
        QVERIFY(p.boxes.shown().isEmpty());
        QCOMPARE(p.program->folders().m_sPartsPath, p.parts + QLatin1Char('/'));
        QCOMPARE(p.stored("PartsFile"), p.parts);
        // The next "Settings" loads afresh from the window.
        p.openSettings();
        QCOMPARE(p.box("txtPartsPath")->text(), p.parts + QLatin1Char('/'));
    }
};

// The Q_OBJECT class is defined in a source file, so its moc output must be included after it.
QTEST_MAIN(TestDownloadSettingsDialog)
#include "test_download_settings_dialog.moc"
