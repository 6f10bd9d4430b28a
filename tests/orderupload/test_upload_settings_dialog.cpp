/*
 * Drives the settings dialog of a QuennetProgram built on scripted fakes and checks it against
 * three places where a value can live: the dialog's box, the window's UploadSettings and the INI
 * file behind the SettingsStore. A test writes its stored settings first, then calls
 * openSettings(), which builds the program on first use and triggers the menu action. From there
 * it finds controls by object name, edits them, and presses OK or closes. The three places are
 * compared separately because they change at different moments: a tick reaches the window at once,
 * typed text with an OK.
 */
#include "FakeOrderSteps.h"
#include "FakeSyncControl.h"
#include "FixedClock.h"
#include "PasswordProtector.h"
#include "QuennetProgram.h"
#include "ScriptedFolderPicker.h"
#include "ScriptedMessageBoxes.h"
#include "SettingsStore.h"
#include "SharedSettings.h"
#include "TestEnvironment.h"
#include "UploadSettings.h"
#include "UploadWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QTest>

namespace {

// Quennet's main window on fakes, with its settings dialog opened from the menu.
struct Quennet
{
    // Declaration order is construction order. env comes first because both folder paths are made
    // from it, protector comes before store and folders, and program follows the services it is
    // given, so that it is destroyed before them.
    TestEnvironment env;
    QString appFolder = env.file(QStringLiteral("app"));
    QString outFolder = env.file(QStringLiteral("orders"));
    FakeSyncControl control;
    ScriptedMessageBoxes boxes;
    ScriptedFolderPicker picker;
    RecordingLogViewer viewer;
    FixedClock clock;
    SodiumPasswordProtector protector;
    SettingsStore store{UploadSetting::table(), protector};
    FolderBrowser folders{picker, protector};
    FakeReceiptPrinting printers;
    FakeOrderSteps steps{appFolder};
    ScriptedSaveFilePicker receiptFiles;
    std::unique_ptr<QuennetProgram> program;
    // Lives inside program. Null until the first openSettings(), which takes the null as its sign
    // to build the program.
    UploadWindow* window = nullptr;
    // Refreshed by openSettings(). After a close the dialog is deleted, so tests that wait for
    // that hold a QPointer instead.
    QDialog* dialog = nullptr;

    // Both steps must come before a program is started. Without Empty/ORDER.MDB the start itself
    // shows a message box, which would spoil the tests that count boxes.
    Quennet()
    {
        QDir().mkpath(outFolder);
        TestEnvironment::copyInstalledTable(QStringLiteral("Empty/ORDER.MDB"),
                                            appFolder + QStringLiteral("/Empty/ORDER.MDB"));
    }
    // Goes to the store and not to a running window, so tests call it before the first
    // openSettings().
    void setting(const char* key, const QString& value) { store.setText(QString::fromLatin1(key), value); }
    // Reads the INI file through its own QSettings, which tells a written key from a default: with
    // nothing saved the window's file index is 1, yet isStored("FileIndex") is false.
    bool isStored(const char* key) const
    {
        return QSettings(store.filePath(), QSettings::IniFormat)
            .contains(QStringLiteral("Settings/") + QLatin1String(key));
    }
    UploadSettings& members() { return window->settings(); }
    // Builds and shows the program on the first call. Later calls just trigger the menu action and
    // look the dialog up again, which gives the open dialog or, after a close, a new one.
    QDialog* openSettings()
    {
        if (!window) {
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
            window->show();
            // By the end of this turn the window has checked its settings, so a stored
            // ".../orders" has become ".../orders/" before the dialog reads it.
            QCoreApplication::processEvents(); // the program's first turn of its event loop
        }
        window->findChild<QAction*>(QStringLiteral("mnuSettings"))->trigger();
        dialog = window->findChild<QDialog*>(QStringLiteral("frmSettings"));
        return dialog;
    }
    // findChild() matches the type as well as the object name, so a T of QWidget finds a control
    // whatever its class. dialog must have been set by openSettings().
    template <typename T = QLineEdit> T* control_(const QString& name) { return dialog->findChild<T*>(name); }
    QLineEdit* box(const char* name) { return control_(QString::fromLatin1(name)); }
    QCheckBox* tick(const char* name) { return control_<QCheckBox>(QString::fromLatin1(name)); }
    // setText() works on a disabled box too, which lets a test put text where a user could not.
    void type(const char* name, const QString& text) { box(name)->setText(text); }
    void pressOK() { control_<QPushButton>(QStringLiteral("cmdOK"))->click(); }
    // Looks the dialog up by name, since the dialog member may point to a deleted object after an
    // OK. One that is closed but not yet deleted counts as not open, hence the visibility test.
    bool isOpen()
    {
        const auto* open = window->findChild<QDialog*>(QStringLiteral("frmSettings"));
        return open && open->isVisible();
    }
    QString status() { return window->findChild<QLabel*>(QStringLiteral("Message"))->text(); }
    QString nextFileName() { return window->findChild<QLineEdit*>(QStringLiteral("txtOFileName"))->text(); }
};

// Keeps the order of names, so the result can be compared with an expected list directly.
// isEnabled() is also false when a parent is disabled, so switching off a whole group shows up
// here as well.
QStringList enabledOf(Quennet& q, const QStringList& names)
{
    QStringList result;
    for (const QString& name : names) {
        if (q.control_<QWidget>(name)->isEnabled())
            result.append(name);
    }
    return result;
}

// Two switches act on this list: e-mail governs all eight controls, and the POP tick governs the
// five txtPopMail boxes on top of that. With e-mail on and POP off the first three are enabled.
const QStringList kEmailControls{"txtEmail_0",   "txtEmail_1",   "chkPopMail",   "txtPopMail_0",
                                 "txtPopMail_1", "txtPopMail_2", "txtPopMail_3", "txtPopMail_4"};
const QStringList kPopBoxes{"txtPopMail_0", "txtPopMail_1", "txtPopMail_2", "txtPopMail_3", "txtPopMail_4"};
const QStringList kFtpBoxes{"txtFTP_0", "txtFTP_1", "txtFTP_2", "txtFTP_3", "txtFTP_4"};

} // namespace

class TestUploadSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    // Some settings are stored and others left out, so both sources are seen: the FTP address
    // comes from the store, while txtFTP_4 shows 21 with nothing stored for it. FTPActive is not
    // stored either, so the FTP boxes are filled but switched off.
    void opensOnTheWindowsValues()
    {
        Quennet q;
        q.setting("OutPath", q.outFolder);
        q.setting("FileIndex", QStringLiteral("41"));
        q.setting("EmailActive", QStringLiteral("1"));
        q.setting("EmailFrom", QStringLiteral("ann@example.com"));
        q.setting("SmtpPort", QStringLiteral("587"));
        q.setting("FTPURL", QStringLiteral("ftp.example.com"));
        q.setting("FTPPassword", QStringLiteral("ftp-secret"));
        QDialog* dialog = q.openSettings();
        // Not modal, so the main window stays usable and a HotSync can arrive while the dialog is
        // open.
        QVERIFY(dialog && dialog->isVisible() && !dialog->isModal());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Settings"));
        // The window's settings check has added the separator by now.
        QCOMPARE(q.box("txtUploadPath")->text(), q.outFolder + QLatin1Char('/'));
        QCOMPARE(q.box("txtFileIndex")->text(), QStringLiteral("41"));
        QCOMPARE(q.box("txtEmail_0")->text(), QStringLiteral("ann@example.com"));
        QCOMPARE(q.box("txtPopMail_4")->text(), QStringLiteral("587"));
        QCOMPARE(q.box("txtFTP_0")->text(), QStringLiteral("ftp.example.com"));
        QCOMPARE(q.box("txtFTP_3")->text(), QStringLiteral("ftp-secret"));
        QCOMPARE(q.box("txtFTP_4")->text(), QStringLiteral("21"));
        for (const char* password : {"txtPopMail_3", "txtFTP_3"}) {
            QCOMPARE(q.box(password)->echoMode(), QLineEdit::Password);
            // The style decides which character is painted for a password. The box is passed along
            // because a style may answer differently for each widget.
            QCOMPARE(
                q.box(password)->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, q.box(password)),
                int('*'));
        }
        QVERIFY(q.tick("chkActivateEmail")->isChecked());
        QVERIFY(!q.tick("chkPopMail")->isChecked());
        QVERIFY(!q.tick("chkActivateFTP")->isChecked());
        // EmailActive is 1 while POP and FTP are unset, which leaves 3 of these 13 controls
        // enabled.
        QCOMPARE(enabledOf(q, kEmailControls + kFtpBoxes), (QStringList{"txtEmail_0", "txtEmail_1", "chkPopMail"}));
        // Switched-off boxes are grey, switched-on ones are not.
        QVERIFY(q.box("txtFTP_0")->palette().color(QPalette::Disabled, QPalette::Base) !=
                q.box("txtFTP_0")->palette().color(QPalette::Active, QPalette::Base));

        // 6 and 2 are the first two numbers of the {6, 2, 22} handed to the program. They do not
        // come from the store.
        QCOMPARE(q.box("txtMajor")->text(), QStringLiteral("6"));
        QCOMPARE(q.box("txtMinor")->text(), QStringLiteral("2"));
        QVERIFY(!q.box("txtMajor")->isEnabled() && !q.box("txtMinor")->isEnabled());
        // Every box is named by its label, so screen readers and access keys reach it.
        for (QLineEdit* box : dialog->findChildren<QLineEdit*>()) {
            const auto labels = dialog->findChildren<QLabel*>();
            QVERIFY2(std::any_of(labels.begin(), labels.end(), [box](QLabel* label) { return label->buddy() == box; }),
                     qPrintable(box->objectName()));
        }
        // The ampersand marks the access key and may stand before any letter, so it is removed
        // before comparing.
        QCOMPARE(q.control_<QLabel>(QStringLiteral("lblPopMail_1"))->text().remove(QLatin1Char('&')),
                 QStringLiteral("SMTP Host"));
        QVERIFY(q.control_<QPushButton>(QStringLiteral("cmdOK"))->isDefault());
        QStringList tabOrder;
        // The focus chain is a ring without an end, hence the limit of 20 names. Widgets that Tab
        // does not stop at are passed over, but a disabled box such as txtPopMail_0 keeps its
        // focus policy and is listed.
        for (QWidget* w = q.box("txtUploadPath"); tabOrder.size() < 20; w = w->nextInFocusChain()) {
            if (w->focusPolicy() & Qt::TabFocus)
                tabOrder.append(w->objectName());
        }
        QCOMPARE(tabOrder.mid(0, 8), (QStringList{"txtUploadPath", "cmdBrowse1", "txtFileIndex", "chkActivateEmail",
                                                  "txtEmail_0", "txtEmail_1", "chkPopMail", "txtPopMail_0"}));

        // One instance: "Settings" again brings the open one forward.
        QCOMPARE(q.openSettings(), dialog);
        QCOMPARE(q.window->findChildren<QDialog*>(QStringLiteral("frmSettings")).size(), 1);

        // The version boxes are shown only: what is typed there never reaches the handheld.
        q.type("txtMajor", QStringLiteral("9"));
        q.type("txtMinor", QStringLiteral("9"));
        // Turns null when the dialog is deleted. That can happen later than the close, so the wait
        // below keeps the event loop running until then.
        QPointer<QDialog> watched(dialog);
        q.pressOK();
        QVERIFY(!q.isOpen());
        QTRY_VERIFY(watched.isNull()); // unloaded: the next "Settings" reads the window afresh
        // 4 is the number of table requests in a complete HotSync. Their version numbers must
        // still be the program's own.
        QCOMPARE(q.control.runHotSync(), 4);
        QCOMPARE(q.control.requests().first().majorVersion, quint8(6));
        QCOMPARE(q.control.requests().first().minorVersion, quint8(2));
    }

    // The window starts each row with a valid path and index 1, so a refused row expects 1 again.
    // answer is empty where no question may come up. After a No the status still reads "Invalid
    // Settings!" although the old path is back.
    void okChecksThePathAndTheIndex_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("path"); // "orders" is the existing folder, "missing" a folder not there
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("index");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<int>("fileIndex"); // the window's index afterwards
        QTest::addColumn<QString>("status");

        const QString question =
            "The path to the upload file is not valid or you do not have permissions!\nSave this setting anyway?";
        const QStringList notNumeric{"File index must be numeric!"};
        QTest::newRow("index 12") << "C"
                                  << "orders/"
                                  << ""
                                  << "12" << QStringList() << true << 12 << "Ready For Sync!";
        // Halves go to the even neighbour: 1.5 becomes 2, and so does 2.5 in the next row, where
        // rounding up would give 3.
        QTest::newRow("index 1.5") << "C"
                                   << "orders/"
                                   << ""
                                   << "1.5" << QStringList() << true << 2 << "Ready For Sync!";
        QTest::newRow("index 2.5") << "C"
                                   << "orders/"
                                   << ""
                                   << "2.5" << QStringList() << true << 2 << "Ready For Sync!";
        // Blanks around the number and a plus sign are accepted, the comma groups digits, and
        // 1234.5 times 10 gives 12345.
        QTest::newRow("grouping, sign, exponent")
            << "C"
            << "orders/"
            << ""
            << " +1,234.5e1 " << QStringList() << true << 12345 << "Ready For Sync!";
        // In German the point groups and the comma starts the decimals, so this reads as 1234.5
        // and goes to the even 1234.
        QTest::newRow("German 1.234,5") << "de_DE"
                                        << "orders/"
                                        << ""
                                        << "1.234,5" << QStringList() << true << 1234 << "Ready For Sync!";
        // As a German grouping sign the point needs three digits behind it. The text is refused
        // rather than read as 15.
        QTest::newRow("German 1.5 is not a number") << "de_DE"
                                                    << "orders/"
                                                    << ""
                                                    << "1.5" << notNumeric << false << 1 << "Ready For Sync!";
        QTest::newRow("index abc") << "C"
                                   << "orders/"
                                   << ""
                                   << "abc" << notNumeric << false << 1 << "Ready For Sync!";
        // One more than a signed 32-bit index can hold.
        QTest::newRow("past 32 bits") << "C"
                                      << "orders/"
                                      << ""
                                      << "2147483648" << notNumeric << false << 1 << "Ready For Sync!";
        // This value fits the index itself, but the next file name needs the index plus one, which
        // would not fit. The largest index accepted is therefore 2147483646, the next row.
        QTest::newRow("largest index, no next one") << "C"
                                                    << "orders/"
                                                    << ""
                                                    << "2147483647" << notNumeric << false << 1 << "Ready For Sync!";
        QTest::newRow("largest usable index")
            << "C"
            << "orders/"
            << ""
            << "2147483646" << QStringList() << true << 2147483646 << "Ready For Sync!";
        // A missing separator is no reason to ask: the folder exists, and the path is stored just
        // as it was typed.
        QTest::newRow("path without separator") << "C"
                                                << "orders"
                                                << ""
                                                << "12" << QStringList() << true << 12 << "Ready For Sync!";
        // An empty box brings the same question as a folder that is not there.
        QTest::newRow("empty path, Yes") << "C"
                                         << ""
                                         << "Yes"
                                         << "12" << QStringList{question} << true << 12 << "Invalid Settings!";
        QTest::newRow("missing path, Yes") << "C"
                                           << "missing"
                                           << "Yes"
                                           << "12" << QStringList{question} << true << 12 << "Invalid Settings!";
        QTest::newRow("missing path, No") << "C"
                                          << "missing"
                                          << "No"
                                          << "12" << QStringList{question} << false << 1 << "Invalid Settings!";
    }
    // Presses OK once and compares boxes shown, window, store and dialog. There are two ways to be
    // refused, a No to the path question and an index that is not numeric, and closes tells the
    // refused rows from those that go through.
    void okChecksThePathAndTheIndex()
    {
        QFETCH(QString, locale);
        QFETCH(QString, path);
        QFETCH(QString, answer);
        QFETCH(QString, index);
        QFETCH(QStringList, boxes);
        QFETCH(bool, closes);
        QFETCH(int, fileIndex);
        QFETCH(QString, status);
        // The default locale decides how the index text is read, both by the dialog and by load()
        // further down. The guard puts the C locale back even when a failed comparison leaves the
        // test early.
        QLocale::setDefault(QLocale(locale));
        const auto restoreLocale = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });

        Quennet q;
        const QString before = q.outFolder + QLatin1Char('/');
        // The stored path already ends in a separator, so the window's own settings check does not
        // alter it and a restored path can be compared exactly.
        q.setting("OutPath", before);
        q.openSettings();
        // The empty path stays empty to test an empty box. Other rows name an entry in the test's
        // own folder.
        const QString typedPath = path.isEmpty() ? QString() : q.env.file(path);
        q.type("txtUploadPath", typedPath);
        q.type("txtFileIndex", index);
        q.type("txtEmail_0", QStringLiteral("ann@example.com"));
        // Queued before the click because the question is asked and answered within it.
        if (!answer.isEmpty())
            q.boxes.answerNext(answer == QLatin1String("Yes") ? MessageAnswer::Yes : MessageAnswer::No);
        q.pressOK();

        QCOMPARE(q.boxes.texts(), boxes);
        for (const MessageBoxRequest& shown : q.boxes.shown()) {
            QCOMPARE(shown.icon, MessageIcon::None);
            QVERIFY(shown.title.isEmpty()); // the program's title
        }
        QCOMPARE(q.isOpen(), !closes);
        QCOMPARE(q.members().m_lFileIndex, fileIndex);
        QCOMPARE(q.status(), status);
        // Just a No keeps the old path. A Yes stores the missing folder, even though the status
        // then calls the settings invalid.
        const bool pathRefused = answer == QLatin1String("No");
        const QString outPath = pathRefused ? before : typedPath;
        QCOMPARE(q.members().m_sOutPath, outPath);
        QCOMPARE(q.store.text(QStringLiteral("OutPath")), outPath);
        // The other settings are saved only by an OK that gets through.
        QCOMPARE(q.members().g_sEmailFrom, closes ? QStringLiteral("ann@example.com") : QString());
        QCOMPARE(q.isStored("EmailFrom"), closes);
        if (closes) {
            // The store keeps the text and the window the number: "1.5" stays "1.5" in the file
            // while the index in force is 2. With index 12 the next file is sales1-13.txt, and for
            // the path "orders" without a separator it shows as "orderssales1-13.txt".
            QCOMPARE(q.store.text(QStringLiteral("FileIndex")), index); // as typed
            // The next file name runs the folder and the name together when the separator is missing;
            // the window's next settings check adds it.
            QCOMPARE(q.nextFileName(), outPath + QStringLiteral("sales1-%1.txt").arg(qint64(fileIndex) + 1));
            // The next start reads the stored text to the same index.
            QCOMPARE(UploadSettings::load(q.store).m_lFileIndex, fileIndex);
            return;
        }
        // A refused OK puts the window's values back and sends the caret to the end of the box at fault.
        QCOMPARE(q.box("txtUploadPath")->text(), outPath);
        // The index the window had before, not the text that was refused.
        QCOMPARE(q.box("txtFileIndex")->text(), QStringLiteral("1"));
        QVERIFY(!q.isStored("FileIndex"));
        QLineEdit* atFault = q.box(pathRefused ? "txtUploadPath" : "txtFileIndex");
        // focusWidget() names the box holding the focus inside the dialog, even if the window
        // system has not made the dialog the active window.
        QCOMPARE(q.dialog->focusWidget(), atFault);
        QCOMPARE(atFault->cursorPosition(), atFault->text().size());
    }

    // The same clicks are made from both starting states, since the POP tick decides whether its
    // five boxes come back with e-mail.
    void emailOrderSwitchesItsBoxes_data()
    {
        QTest::addColumn<bool>("pop");
        QTest::addColumn<QStringList>("enabledAgain");
        QTest::newRow("with POP") << true << kEmailControls;
        QTest::newRow("without POP") << false << QStringList{"txtEmail_0", "txtEmail_1", "chkPopMail"};
    }
    void emailOrderSwitchesItsBoxes()
    {
        QFETCH(bool, pop);
        QFETCH(QStringList, enabledAgain);
        Quennet q;
        q.setting("EmailActive", QStringLiteral("1"));
        q.setting("PopMailActive", pop ? QStringLiteral("1") : QStringLiteral("0"));
        q.openSettings();
        QCOMPARE(enabledOf(q, kEmailControls), enabledAgain);
        q.tick("chkActivateEmail")->click();
        QCOMPARE(q.members().g_iEmailActive, qint16(0)); // at once, in the window
        QCOMPARE(enabledOf(q, kEmailControls), QStringList());
        // Switching e-mail off must leave the POP tick alone: the second click brings back exactly
        // the controls that were enabled at the start.
        q.tick("chkActivateEmail")->click();
        QCOMPARE(q.members().g_iEmailActive, qint16(1));
        QCOMPARE(enabledOf(q, kEmailControls), enabledAgain);
        q.tick("chkPopMail")->click();
        QCOMPARE(q.members().g_iPopMailActive, qint16(pop ? 0 : 1));
        // The click turned POP the other way from where the row began, so the row with POP now has
        // none of the five boxes and the row without has them all.
        QCOMPARE(enabledOf(q, kPopBoxes), pop ? QStringList() : kPopBoxes);
    }

    // A tick changes the window's settings when it is clicked, whereas text waits for OK. Closing
    // therefore keeps the FTP switch and drops the address and the index 99.
    void closeBoxKeepsOnlyTheSwitches()
    {
        Quennet q;
        q.setting("OutPath", q.outFolder);
        q.openSettings();
        QCOMPARE(enabledOf(q, kFtpBoxes), QStringList());
        q.tick("chkActivateFTP")->click();
        QCOMPARE(enabledOf(q, kFtpBoxes), kFtpBoxes);
        q.type("txtFTP_0", QStringLiteral("ftp.example.com"));
        q.type("txtFileIndex", QStringLiteral("99"));
        // Waiting for the deletion makes sure that openSettings() below gets a new dialog and not
        // the closed one.
        QPointer<QDialog> dialog(q.dialog);
        dialog->close();
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(q.boxes.shown().isEmpty());

        // The switch holds in this run: the next HotSync sends by FTP; nothing else changed or was stored.
        QCOMPARE(q.members().g_iFTPActive, QStringLiteral("1"));
        QCOMPARE(q.members().g_sFTPURL, QString());
        QCOMPARE(q.members().m_lFileIndex, 1);
        QCOMPARE(q.control.runHotSync(), 4);
        QVERIFY(!q.steps.calls.filter(QStringLiteral("ftp ")).isEmpty());
        QVERIFY(!q.isStored("FTPActive"));
        QVERIFY(!UploadSettings::load(q.store).ftpActive());
        // Opened again, the dialog starts from the window's values.
        q.openSettings();
        QVERIFY(q.tick("chkActivateFTP")->isChecked());
        // 99 went with the closed dialog. The HotSync above moved the index from 1 to 2.
        QCOMPARE(q.box("txtFileIndex")->text(), QStringLiteral("2"));
    }

    // Follows an old plain password and a newly typed one through the same OK. The e-mail password
    // is not retyped, yet it too must be protected in the file afterwards, while the window goes
    // on holding plain text.
    void passwordsAreStoredProtected()
    {
        Quennet q;
        q.setting("OutPath", q.outFolder);
        q.setting("EmailActive", QStringLiteral("1"));
        q.setting("PopMailActive", QStringLiteral("1"));
        {
            // An older installation's password, stored in the clear.
            QSettings older(q.store.filePath(), QSettings::IniFormat);
            // Written past the store so that the file really holds plain text. The end of the
            // block destroys the QSettings object, which flushes the value to disk before the
            // program reads it.
            older.setValue(QStringLiteral("Settings/EmailPassword"), QStringLiteral("Older-Plain-77"));
        }
        q.openSettings();
        QCOMPARE(q.box("txtPopMail_3")->text(), QStringLiteral("Older-Plain-77"));
        q.tick("chkActivateFTP")->click();
        q.type("txtFTP_3", QStringLiteral("New-Ftp-Secret-42"));
        q.pressOK();
        QVERIFY(!q.isOpen());

        // Searching the raw bytes finds a plain copy under whatever key, not just under the two
        // looked at below.
        const QByteArray file = TestEnvironment::readFile(q.store.filePath());
        QVERIFY2(!file.contains("Older-Plain-77") && !file.contains("New-Ftp-Secret-42"), file.constData());
        QSettings stored(q.store.filePath(), QSettings::IniFormat);
        for (const char* key : {"EmailPassword", "FTPPassword"})
            QVERIFY(stored.value(QStringLiteral("Settings/") + QLatin1String(key))
                        .toString()
                        .startsWith(QStringLiteral("sodium:")));
        QCOMPARE(q.members().g_sEmailPassword, QStringLiteral("Older-Plain-77"));
        QCOMPARE(q.members().g_sFTPPassword, QStringLiteral("New-Ftp-Secret-42"));
        // The protected text must also open again: loading from the store gives back what was
        // typed.
        QCOMPARE(UploadSettings::load(q.store).g_sFTPPassword, QStringLiteral("New-Ftp-Secret-42"));
    }

    // A failing store must not cost the user the OK: the dialog closes, the values apply, and one
    // message covers all the settings that failed.
    void settingsThatCannotBeStoredAreReported()
    {
        Quennet q;
        // A folder where the settings file should be: nothing can be written there.
        QVERIFY(QDir().mkpath(q.store.filePath()));
        q.openSettings();
        q.type("txtUploadPath", q.outFolder);
        q.type("txtFileIndex", QStringLiteral("12"));
        q.pressOK();
        QCOMPARE(q.boxes.shown().size(), 1);
        QCOMPARE(q.boxes.shown().first().icon, MessageIcon::Warning);
        // Just the beginning is compared, so more names may follow the first three.
        QVERIFY2(q.boxes.texts().first().startsWith(QStringLiteral("These settings could not be saved in %1: OutPath, "
                                                                   "FileIndex, EmailActive")
                                                        .arg(q.store.filePath())),
                 qPrintable(q.boxes.texts().first()));
        // They still apply in this run.
        QVERIFY(!q.isOpen());
        QCOMPARE(q.members().m_sOutPath, q.outFolder);
        QCOMPARE(q.members().m_lFileIndex, 12);
    }

    // Browses twice. The cancelled picker must change neither the box nor LastDir, so the second
    // one opens in the same folder. The folder chosen then goes to both.
    void browsingFillsThePathAndIsRememberedForBothPrograms()
    {
        Quennet q;
        // A second store over the shared table. Setting LastDir through it fixes where the first
        // picker opens.
        SettingsStore pellory(SharedSettings::table(), q.protector);
        pellory.setText(QStringLiteral("LastDir"), q.env.path() + QLatin1Char('/'));
        q.openSettings();
        const QString before = q.box("txtUploadPath")->text();
        auto* browse = q.control_<QPushButton>(QStringLiteral("cmdBrowse1"));
        q.picker.cancelNext();
        browse->click();
        QCOMPARE(q.box("txtUploadPath")->text(), before);
        QCOMPARE(pellory.text(QStringLiteral("LastDir")), q.env.path() + QLatin1Char('/'));
        q.picker.chooseNext(q.outFolder);
        browse->click();
        // Two entries with the same folder, one for the cancelled picker and one for the answered
        // one.
        QCOMPARE(q.picker.openedIn(), QStringList(2, q.env.path() + QLatin1Char('/')));
        // The picker's answer had no separator at its end. It is added before the path is shown
        // and remembered.
        QCOMPARE(q.box("txtUploadPath")->text(), q.outFolder + QLatin1Char('/'));
        // Kept in Pellory's settings, where Pellory's browse starts too.
        QCOMPARE(pellory.text(QStringLiteral("LastDir")), q.outFolder + QLatin1Char('/'));
        QVERIFY(!q.isStored("LastDir"));
    }
};

// With the widgets module in use this makes a main() that creates a QApplication. The .moc include
// after it is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestUploadSettingsDialog)
#include "test_upload_settings_dialog.moc"
