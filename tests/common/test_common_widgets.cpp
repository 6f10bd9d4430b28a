/*
 * Exercises the widgets and start-up helpers that the programs Pellory and Quennet share: what
 * they show, what they store and what they log. Message boxes, the folder picker and the log
 * viewer are replaced by scripted or recording versions, so a test sets the user's answer
 * beforehand and reads afterwards what was shown. Several results arrive only through the event
 * loop; there the QTRY macros keep events running until the expected state appears or time runs
 * out. Tests with a table read their inputs and expected values from rows, one run for each row.
 */
#include "AboutBox.h"
#include "BusyPointer.h"
#include "DeferredIconStyle.h"
#include "FolderBrowser.h"
#include "OwnWindowReturn.h"
#include "PasswordProtector.h"
#include "ProgramStartup.h"
#include "ScriptedFolderPicker.h"
#include "ScriptedMessageBoxes.h"
#include "SharedSettings.h"
#include "SyncLogMenu.h"
#include "TestEnvironment.h"
#include "WindowLatenessProbe.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>

// Qt Test runs the private slots as tests. One whose name ends in _data only fills the table for
// the slot of the same name without that ending, so a column renamed there must be renamed in its
// QFETCH as well.
class TestCommonWidgets : public QObject
{
    Q_OBJECT

private slots:
    // The child widgets are found by object name, so renaming lblTitle or cmdOK in the box breaks
    // this test with a null pointer rather than a failed comparison.
    void aboutBoxShowsTitleVersionAndDescription()
    {
        QWidget owner;
        AboutBox* box = AboutBox::showFor(&owner, QStringLiteral("Pellory"), {6, 2, 0},
                                          QStringLiteral("This application is used to sync your customers bin "
                                                         "inventory with the handheld device."));
        QCOMPARE(box->windowTitle(), QStringLiteral("About Pellory"));
        QCOMPARE(box->findChild<QLabel*>(QStringLiteral("lblTitle"))->text(), QStringLiteral("Pellory"));
        QCOMPARE(box->findChild<QLabel*>(QStringLiteral("lblVersion"))->text(), QStringLiteral("Version 6.2.0"));
        QVERIFY(box->findChild<QLabel*>(QStringLiteral("lblDisclaimer"))->text().isEmpty());
        // isHidden asks about the label itself, so the check does not depend on whether the box
        // around it is on the screen.
        QVERIFY(box->findChild<QLabel*>(QStringLiteral("lblDataFolder"))->isHidden()); // no folder given
        auto* sysInfo = box->findChild<QPushButton*>(QStringLiteral("cmdSysInfo"));
        QCOMPARE(sysInfo->text(), QStringLiteral("&System Info..."));
        QVERIFY(!sysInfo->isEnabled());
        QVERIFY(box->findChild<QPushButton*>(QStringLiteral("cmdOK"))->isDefault());
        // Opening it again brings the same box forward.
        QCOMPARE(AboutBox::showFor(&owner, QStringLiteral("Pellory"), {6, 2, 0}, QString()), box);
        // Escape destroys the box, so the raw pointer must not be used after the key click. The
        // QPointer turns null at that moment, and the QTRY leaves time for a deletion that waits
        // for the event loop.
        QPointer<AboutBox> watched(box);
        QTest::keyClick(box, Qt::Key_Escape);
        QTRY_VERIFY(watched.isNull());
    }

    void programsRefuseToRunBesideEachOther()
    {
        TestEnvironment env;
        ScriptedMessageBoxes boxes;
        // The first name is the program that starts, the second the one it must not run beside.
        // The returned object holds the claim for as long as it lives; a refused start yields null
        // and shows a message.
        auto pellory = ProgramStartup::claim(QStringLiteral("Pellory"), QStringLiteral("Quennet"), boxes);
        QVERIFY(pellory);
        QSignalSpy raised(pellory.get(), &SingleInstance::activationRequested);
        // The running copy answers from its event loop while the other start waits for it.
        std::unique_ptr<SingleInstance> quennet;
        // The lambda runs inside the event loop of the QTRY below. The texts are compared only
        // after it has returned, so quennet already has its final value when it is checked.
        QTimer::singleShot(
            0, [&] { quennet = ProgramStartup::claim(QStringLiteral("Quennet"), QStringLiteral("Pellory"), boxes); });
        QTRY_COMPARE(boxes.texts(), QStringList{QStringLiteral("Pellory is running!")});
        QVERIFY(!quennet);
        // A refused start also asks the running copy to come forward, which reaches it as exactly
        // one activationRequested.
        QTRY_COMPARE(raised.count(), 1);

        // The earlier message has to go, because the next comparison expects the list to hold the
        // new text alone.
        boxes.clear();
        std::unique_ptr<SingleInstance> second;
        QTimer::singleShot(
            0, [&] { second = ProgramStartup::claim(QStringLiteral("Pellory"), QStringLiteral("Quennet"), boxes); });
        // The same program started twice gets a different text from the other program's: "already
        // running" instead of "running".
        QTRY_COMPARE(boxes.texts(), QStringList{QStringLiteral("Pellory is already running!")});
        QVERIFY(!second);

        // Destroying the object gives up the claim. Without this Quennet would be refused again
        // below, as it was the first time.
        pellory.reset();
        boxes.clear();
        QVERIFY(ProgramStartup::claim(QStringLiteral("Quennet"), QStringLiteral("Pellory"), boxes));
        QVERIFY(boxes.shown().isEmpty());
    }

    void aLockThatCannotBeMadeIsNotARunningCopy()
    {
        TestEnvironment env;
        ScriptedMessageBoxes boxes;
        // Something other than a lock file by the lock's name: no copy of the program holds it.
        const QString lock = SingleInstance::lockPath(QStringLiteral("Quennet"));
        // A folder made at the lock's path keeps a lock file from being created there, so the
        // claim fails though nobody holds it.
        QVERIFY(QDir().mkpath(lock));
        QVERIFY(!ProgramStartup::claim(QStringLiteral("Quennet"), QStringLiteral("Pellory"), boxes));
        QCOMPARE(boxes.texts().size(), 1);
        const QString text = boxes.texts().first();
        // The text must give the failure to start and the path in the way, not the "already
        // running" message, which would send the user looking for a copy that does not exist.
        QVERIFY2(text.startsWith(QStringLiteral("Quennet cannot start. ")) && text.contains(lock), qPrintable(text));
        // Nor does it pass for the other program running.
        QVERIFY(!SingleInstance::activateRunning(QStringLiteral("Quennet"), 100));
    }

    // Each row plays a series of focus changes and gives the number of returned signals expected.
    // Only a move from the program's own dialog to the main window counts.
    void mainWindowReturnsFromOwnWindowsOnly_data()
    {
        // M: the main window gets the focus, D: the dialog gets it, 0: no window of the program
        // has it, h: the dialog is hidden, x: the dialog is destroyed.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("returns");
        QTest::newRow("from the dialog, still open") << "MDM" << 1;
        // The dialog is hidden before the focus goes to no window, so the gap belongs to its
        // closing and the M that follows still counts as a return.
        QTest::newRow("from the dialog, closed") << "MDh0M" << 1;
        QTest::newRow("from the dialog, destroyed") << "MDx0M" << 1;
        QTest::newRow("from another program") << "M0M" << 0;
        // Here the dialog is still open when the focus goes to no window, so the user has left for
        // another program and the last M counts for nothing. In the next row D comes after the
        // gap, and the M after that counts again.
        QTest::newRow("from another program, the dialog open") << "MD0M" << 0;
        QTest::newRow("back to the dialog, then to the main window") << "MD0DM" << 1;
        QTest::newRow("twice") << "MDMDM" << 2;
    }
    void mainWindowReturnsFromOwnWindowsOnly()
    {
        QFETCH(QString, steps);
        QFETCH(int, returns);
        QWidget main;
        // windowHandle is null until the native window exists, so the main window has to be shown
        // before the M steps pass its handle on.
        main.show();
        // On the heap, because the x step destroys the dialog in the middle of the run, while the
        // tracker may still remember it.
        auto* dialog = new QWindow;
        dialog->show();
        OwnWindowReturn tracker(main);
        QObject::disconnect(qGuiApp, nullptr, &tracker, nullptr); // only the steps below count
        QSignalSpy returned(&tracker, &OwnWindowReturn::returned);
        for (const QChar step : steps) {
            switch (step.toLatin1()) {
            case 'M':
                tracker.focusWindowChanged(main.windowHandle());
                break;
            case 'D':
                tracker.focusWindowChanged(dialog);
                break;
            case '0':
                tracker.focusWindowChanged(nullptr);
                break;
            case 'h':
                dialog->hide();
                break;
            case 'x':
                delete dialog;
                // Cleared so that the delete at the end of the test does nothing for the row that
                // has already destroyed the dialog.
                dialog = nullptr;
                break;
            }
        }
        QCOMPARE(returned.count(), returns);
        delete dialog;
    }

    void aboutBoxSaysWhereTheTablesAndTheLogAre()
    {
        QWidget owner;
        AboutBox* box = AboutBox::showFor(&owner, QStringLiteral("Quennet"), {6, 2, 22}, QString(),
                                          QStringLiteral("/home/ann/.local/share/binstocking/"));
        auto* folder = box->findChild<QLabel*>(QStringLiteral("lblDataFolder"));
        // isVisible holds only when the box itself is shown too, so this also checks that showFor
        // puts it on the screen.
        QVERIFY(folder->isVisible());
        QCOMPARE(folder->text(), QStringLiteral("Tables and sync log: /home/ann/.local/share/binstocking/"));
    }

    void aLogThatCannotBeOpenedIsNamedWithTheCause_data()
    {
        QTest::addColumn<bool>("folderExists");
        QTest::addColumn<bool>("viewerStarts");
        QTest::addColumn<QString>("cause");
        // The viewer would succeed here, but its folder is missing and the log cannot be created,
        // so the cause is the system's own error text.
        QTest::newRow("folder missing") << false << true << "it cannot be created: No such file or directory";
        QTest::newRow("no viewer") << true << false << "no program could be started to show it";
    }
    void aLogThatCannotBeOpenedIsNamedWithTheCause()
    {
        QFETCH(bool, folderExists);
        QFETCH(bool, viewerStarts);
        QFETCH(QString, cause);
        TestEnvironment env;
        const QString log = env.file(folderExists ? QStringLiteral("LogFile.txt") : QStringLiteral("gone/LogFile.txt"));
        ScriptedMessageBoxes boxes;
        RecordingLogViewer viewer;
        viewer.succeed = viewerStarts;
        SyncLogMenu::view(log, viewer, boxes);
        QCOMPARE(boxes.shown().size(), 1);
        QCOMPARE(boxes.shown().first().title, QStringLiteral("Log File Error"));
        // Both values go into one arg call, which fills the places in a single pass, so a percent
        // sign in the path is not taken for a place to fill.
        QCOMPARE(boxes.texts().first(),
                 QStringLiteral("There was an error retrieving the Log File!\n\n%1: %2").arg(log, cause));
    }

    // The calls are counted: two begins and one end leave the wait cursor in place, and the second
    // end removes it. overrideCursor returns null once no override is left, so a begin that pushed
    // a cursor without a matching removal would show up here.
    void busyPointerNestsAndRestores()
    {
        BusyPointer pointer;
        pointer.begin();
        pointer.begin();
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        pointer.end();
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        pointer.end();
        QVERIFY(!QGuiApplication::overrideCursor());
        QCOMPARE(pointer.current(), 0);
    }

    // An accepted folder ends in exactly one separator and is remembered as LastDir. A cancelled
    // choice returns the text the box had before and leaves LastDir alone.
    void folderBrowserYieldsTheFolderWithASeparator_data()
    {
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<QString>("chosen"); // empty: cancelled
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("lastDir");
        QTest::newRow("folder") << "old"
                                << "/data/exports"
                                << "/data/exports/"
                                << "/data/exports/";
        QTest::newRow("trailing separators") << "old"
                                             << "/data/exports//"
                                             << "/data/exports/"
                                             << "/data/exports/";
        // The root is already its own separator; adding another would make it "//".
        QTest::newRow("root") << "old"
                              << "/"
                              << "/"
                              << "/";
        QTest::newRow("cancelled") << "old"
                                   << ""
                                   << "old"
                                   << "/before/";
        QTest::newRow("cancelled, empty box") << ""
                                              << ""
                                              << ""
                                              << "/before/";
    }
    void folderBrowserYieldsTheFolderWithASeparator()
    {
        QFETCH(QString, boxText);
        QFETCH(QString, chosen);
        QFETCH(QString, result);
        QFETCH(QString, lastDir);
        TestEnvironment env;
        SodiumPasswordProtector protector;
        SettingsStore pellory(SharedSettings::table(), protector);
        // A known starting folder shows both where the picker opens and whether a cancelled choice
        // leaves the setting untouched.
        pellory.setText(QStringLiteral("LastDir"), QStringLiteral("/before/"));
        ScriptedFolderPicker picker;
        if (chosen.isEmpty())
            picker.cancelNext();
        else
            picker.chooseNext(chosen);
        QCOMPARE(FolderBrowser(picker, protector).browseForPath(nullptr, boxText), result);
        // The picker opens in the remembered folder, not in the box's text, which is "old" in most
        // rows.
        QCOMPARE(picker.openedIn(), QStringList{QStringLiteral("/before/")});
        QCOMPARE(pellory.text(QStringLiteral("LastDir")), lastDir);
    }

    // Covers three cases of the environment variable: not set, which gives no probe; a file that
    // cannot be written, which gives a warning and no probe; and a usable file, which gives a
    // probe that logs gaps.
    void latenessProbeLogsABlockedWindowThread()
    {
        QWidget window;
        QTemporaryDir dir;
        const QByteArray variable = WindowLatenessProbe::kVariable;
        const auto none = [] { return QString(); };
        qunsetenv(variable);
        QVERIFY(!WindowLatenessProbe::startIfAsked(&window, none));
        qputenv(variable, dir.filePath(QStringLiteral("missing/lateness.log")).toLocal8Bit());
        // Has to come before the call that warns. Qt Test also fails the test if the announced
        // message never arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot write .*missing/lateness.log")));
        QVERIFY(!WindowLatenessProbe::startIfAsked(&window, none));

        const QString path = dir.filePath(QStringLiteral("lateness.log"));
        qputenv(variable, path.toLocal8Bit());
        QString step = QStringLiteral("Do HotSync to begin");
        // The lambda reads step by reference, so the probe sees the later change to "Building
        // Parts".
        QPointer<WindowLatenessProbe> probe = WindowLatenessProbe::startIfAsked(&window, [&] { return step; });
        // Unset before the check that may leave the test early, so the variable does not stay set
        // for whatever runs next in this process.
        qunsetenv(variable);
        QVERIFY(probe);
        // Gives the probe time to run on schedule and note the first step before the thread is
        // blocked; the gap's "before" text depends on it.
        QTest::qWait(100);
        // A step that keeps the window's thread for 200 ms, as a build run on it would.
        step = QStringLiteral("Building Parts");
        // msleep handles no events, so the probe cannot run until the QTRY below starts the event
        // loop again and it finds itself at least 200 ms late.
        QThread::msleep(200);
        QTRY_VERIFY(probe->longestGapMs() >= 200);
        // Read before the probe is deleted, since both the gap line and the summary are compared
        // with this number.
        const qint64 longest = probe->longestGapMs();
        // Ends the log; the summary is expected as the last line of the file, so the file is read
        // only after this.
        delete probe;

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(lines.first().startsWith(QStringLiteral("start\t")));
        // The tab after the number keeps a longest gap of 200 from matching a line with 2001.
        const QString gap = QStringLiteral("gap_ms=%1\t").arg(longest);
        const auto blocked =
            std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(gap); });
        QVERIFY2(blocked != lines.end(), qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(blocked->endsWith(QStringLiteral("\tbefore=Do HotSync to begin\tafter=Building Parts")));
        QVERIFY(lines.last().startsWith(QStringLiteral("summary\tlongest_ms=%1\t").arg(longest)));
    }

    // The programs' style reads a standard icon only when it is drawn, and then draws the base
    // style's own.
    void deferredIconsDrawTheBaseStylesIcons()
    {
        DeferredIconStyle style;
        for (const QStyle::StandardPixmap which :
             {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_MessageBoxWarning, QStyle::SP_DirIcon}) {
            const QIcon deferred = style.standardIcon(which);
            const QIcon base = style.baseStyle()->standardIcon(which);
            QVERIFY(!deferred.isNull());
            // The size is asked before anything is drawn, so the deferred icon has to answer for
            // the base icon without a drawing to go by.
            QCOMPARE(deferred.actualSize(QSize(32, 32)), base.actualSize(QSize(32, 32)));
            QCOMPARE(deferred.pixmap(32).toImage(), base.pixmap(32).toImage());
        }
    }
};

// Widgets need a QApplication, which this main function creates. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestCommonWidgets)
#include "test_common_widgets.moc"
