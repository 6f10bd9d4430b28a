/*
 * Checks the program's common parts: path joining, the sync log, the choice of data folder, the
 * single-instance lock, stored settings and passwords, the sync result text and the mouse pointer
 * stack. Qt Test runs the private slots; one ending in _data supplies the rows with which its
 * namesake runs. Tests that use files work under a TestEnvironment folder and look at bytes and
 * mode bits on disk, not only at what the tested class reports. A failing check returns from its
 * function at once, so anything to be restored has to be put back before the check or by a scope
 * guard.
 */
#include "DataFolder.h"
#include "FixedClock.h"
#include "FolderPaths.h"
#include "MousePointerStack.h"
#include "PasswordProtector.h"
#include "SettingsStore.h"
#include "SingleInstance.h"
#include "SyncLog.h"
#include "SyncOutcome.h"
#include "TestEnvironment.h"
#include "UploadSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder laid out as an installation: the installed table files, each holding its own name so
// that copies can be told apart.
bool makeInstalledTables(const QString& folder)
{
    for (const QString& name : DataFolder::installedTables()) {
        // A name may have a folder part, such as Empty/ORDER.MDB, and some tests pass a folder
        // that does not exist yet, so writeFile must make the missing folders. The first failure
        // ends the loop and leaves the layout incomplete, which is why callers check the result.
        if (!TestEnvironment::writeFile(FolderPaths::join(folder, name), "installed " + name.toUtf8()))
            return false;
    }
    return true;
}

// A desktop without a secret store, as on a server or in a bare session: the key file then.
class NoSecretStore : public SecretKeyStore
{
public:
    // The output arguments stay untouched, so only the answer itself tells the caller anything.
    Answer read(const QString&, QByteArray*, QString*) const override { return Answer::NoStore; }
    Answer write(const QString&, const QByteArray&, QString*) const override { return Answer::NoStore; }
};

// A protector whose key lives in the test's config folder, whatever session runs the test.
SodiumPasswordProtector fileKeyProtector()
{
    // Each call makes a new protector with a new store object. Two of them have only the key file
    // in common, so a second call can play the part of a later program start.
    return SodiumPasswordProtector(QString(), std::make_shared<NoSecretStore>());
}

// Gives the permission bits of a file or folder. A failed stat yields 07777, which no real result
// can equal because the mask cuts those down to 0777, so a missing file fails the comparison.
mode_t modeOf(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : mode_t(07777);
}

} // namespace

// There are no init or cleanup slots: each test builds what it needs and lets it go at the end of
// its scope, so one can be run alone by name.
class TestCommonCore : public QObject
{
    Q_OBJECT

private slots:
    void pathsHaveExactlyOneSeparator_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("joined");
        QTest::newRow("plain") << "/data/orders"
                               << "a.txt"
                               << "/data/orders/a.txt";
        QTest::newRow("trailing separator") << "/data/orders/"
                                            << "a.txt"
                                            << "/data/orders/a.txt";
        // All the trailing separators go, not just one, before a single one is put back.
        QTest::newRow("two trailing") << "/data/orders//"
                                      << "a.txt"
                                      << "/data/orders/a.txt";
        QTest::newRow("name with separator") << "/data/"
                                             << "/a.txt"
                                             << "/data/a.txt";
        // The root is itself a separator: the result must be /a.txt, neither //a.txt nor a
        // relative a.txt.
        QTest::newRow("root") << "/"
                              << "a.txt"
                              << "/a.txt";
        // With no folder, no separator may be added, or a relative name would become a path from
        // the root.
        QTest::newRow("no folder") << ""
                                   << "a.txt"
                                   << "a.txt";
    }
    void pathsHaveExactlyOneSeparator()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, joined);
        QCOMPARE(FolderPaths::join(folder, name), joined);
    }

    void namesResolveWithoutRegardToCase()
    {
        TestEnvironment env;
        QVERIFY(TestEnvironment::writeFile(env.file(QStringLiteral("Empty/ORDER.MDB")), "x"));
        // Folder and file name both differ in case from what is on disk, so every part of the path
        // has to be matched and not only the last one.
        QCOMPARE(FolderPaths::resolve(env.file(QStringLiteral("empty/order.mdb"))),
                 env.file(QStringLiteral("Empty/ORDER.MDB")));
        QCOMPARE(FolderPaths::resolve(env.file(QStringLiteral("EMPTY/Order.Mdb"))),
                 env.file(QStringLiteral("Empty/ORDER.MDB")));
        // Nothing to match: the caller's spelling stays, for a file still to be made.
        QCOMPARE(FolderPaths::resolve(env.file(QStringLiteral("USERINFO.MDB"))),
                 env.file(QStringLiteral("USERINFO.MDB")));
    }

    void syncLogHoldsEntriesByteForByte()
    {
        TestEnvironment env;
        // A fixed time makes the whole log predictable, so the file can be compared in full.
        FixedClock clock(QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53)));
        SyncLog log(env.path(), clock);
        log.startEntry();
        log.appendLine(QStringLiteral("Transfer of Customer Table: Successful"));
        QVERIFY(log.finishEntry());
        // The same log object writes a second entry at a later time. It must append to the file
        // and show the new time, with single digits padded as in 17:05:00.
        clock.set(QDateTime(QDate(2026, 3, 15), QTime(17, 5, 0)));
        log.startEntry();
        log.appendLine(QStringLiteral("Transfer of Customer Table: Failed"));
        QVERIFY(log.finishEntry());
        // Compared as bytes, so the CRLF line ends and the blank line after each entry count too.
        QCOMPARE(TestEnvironment::readFile(env.file(QStringLiteral("LogFile.txt"))),
                 QByteArray("*****Start Sync******\r\n14 Mar 2026 09:26:53\r\n"
                            "Transfer of Customer Table: Successful\r\n*****End Sync******\r\n\r\n"
                            "*****Start Sync******\r\n15 Mar 2026 17:05:00\r\n"
                            "Transfer of Customer Table: Failed\r\n*****End Sync******\r\n\r\n"));
    }

    void syncLogThatCannotBeWrittenIsReported()
    {
        TestEnvironment env;
        FixedClock clock;
        QVERIFY(QDir(env.path()).mkdir(QStringLiteral("LogFile.txt"))); // a folder in the file's place
        SyncLog log(env.path(), clock);
        log.startEntry();
        QVERIFY(!log.finishEntry());
        QVERIFY(log.errorString().contains(QStringLiteral("LogFile.txt")));
        // The entry is complete in memory, end line included, although no file took it; a failed
        // write must not cut short what entry() returns.
        QVERIFY(log.entry().endsWith(QStringLiteral("*****End Sync******\r\n\r\n")));
    }

    void dataFolderIsTheApplicationFolderOnlyWhileItCanBeWritten_data()
    {
        QTest::addColumn<bool>("tablesBesideExecutable");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("perUser");
        QTest::addColumn<QString>("copiedFrom"); // "app", "share" or "" (nothing copied)
        QTest::newRow("writable application folder") << true << true << false << "";
        QTest::newRow("read-only application folder") << true << false << true << "app";
        // Even a writable folder is passed over when no tables lie beside the executable, so this
        // row expects the per-user folder although writable is true.
        QTest::newRow("executables in bin/") << false << true << true << "share";
    }
    void dataFolderIsTheApplicationFolderOnlyWhileItCanBeWritten()
    {
        QFETCH(bool, tablesBesideExecutable);
        QFETCH(bool, writable);
        QFETCH(bool, perUser);
        QFETCH(QString, copiedFrom);
        TestEnvironment env;
        const DataFolder::Locations at{env.file(QStringLiteral("app")), env.file(QStringLiteral("share/binstocking")),
                                       env.file(QStringLiteral("data/binstocking"))};
        // The per-user folder is left unmade on purpose: choose() has to create it when it picks
        // it.
        QVERIFY(QDir().mkpath(at.executableFolder));
        if (tablesBesideExecutable)
            QVERIFY(makeInstalledTables(at.executableFolder));
        QVERIFY(makeInstalledTables(at.sharedTables));
        const QString executableFolder = at.executableFolder;
        // The second argument replaces the real write test. Answering for the application folder
        // from the row makes the read-only case work even under root, whom permission bits would
        // not stop.
        const DataFolder::Choice choice = DataFolder::choose(at, [&](const QString& folder) {
            // Only the application folder is refused; the per-user one is written for real.
            return FolderPaths::withTrailingSeparator(folder) == executableFolder + QLatin1Char('/')
                       ? writable
                       : DataFolder::canCreateFiles(folder);
        });
        QVERIFY2(choice.error.isEmpty(), qPrintable(choice.error));
        QCOMPARE(choice.perUser, perUser);
        // The chosen folder comes back with one trailing separator, while the locations were given
        // without one.
        QCOMPARE(choice.folder, (perUser ? at.perUserFolder : at.executableFolder) + QLatin1Char('/'));
        if (copiedFrom.isEmpty()) {
            // When the application folder is good enough, choose() must not leave an unused
            // per-user folder behind.
            QVERIFY(!QFileInfo::exists(at.perUserFolder));
            return;
        }
        // The tables beside the executable are the source when there are any; the shared ones
        // serve the layout with executables in bin/.
        const QString source = copiedFrom == QLatin1String("app") ? at.executableFolder : at.sharedTables;
        for (const QString& name : DataFolder::installedTables()) {
            const QString copy = FolderPaths::join(at.perUserFolder, name);
            QCOMPARE(TestEnvironment::readFile(copy), TestEnvironment::readFile(FolderPaths::join(source, name)));
            // The copies are working tables, so being readable is not enough.
            QVERIFY(QFileInfo(copy).isWritable());
        }
    }

    void theUsersOwnTablesStayWhenTheDataFolderIsFilledUp()
    {
        TestEnvironment env;
        const DataFolder::Locations at{env.file(QStringLiteral("bin")), env.file(QStringLiteral("share/binstocking")),
                                       env.file(QStringLiteral("data/binstocking"))};
        QVERIFY(QDir().mkpath(at.executableFolder));
        QVERIFY(makeInstalledTables(at.sharedTables));
        // Built by an earlier HotSync; and a missing Empty/ORDER.MDB, deleted by hand.
        QVERIFY(TestEnvironment::writeFile(at.perUserFolder + QStringLiteral("/parts.mdb"), "the user's parts"));
        // Without a second argument choose() uses its own write test, so this runs against the
        // real folders.
        const DataFolder::Choice choice = DataFolder::choose(at);
        QVERIFY2(choice.error.isEmpty(), qPrintable(choice.error));
        // The user's file is parts.mdb and the installed one PARTS.mdb. An exact-case check for an
        // existing file would miss it where file names are case-sensitive.
        QCOMPARE(TestEnvironment::readFile(at.perUserFolder + QStringLiteral("/parts.mdb")),
                 QByteArray("the user's parts"));
        // No second parts table in another spelling beside it (name filters ignore case).
        QCOMPARE(QDir(at.perUserFolder).entryList({QStringLiteral("parts.mdb")}, QDir::Files),
                 QStringList{QStringLiteral("parts.mdb")});
        // The folder already existed and held a table, yet the missing one was added: filling up
        // goes table by table and does not stop because the folder is there.
        QCOMPARE(TestEnvironment::readFile(at.perUserFolder + QStringLiteral("/Empty/ORDER.MDB")),
                 QByteArray("installed Empty/ORDER.MDB"));
    }

    void aDataFolderThatCannotBeMadeFallsBackAndSaysWhy()
    {
        TestEnvironment env;
        // A plain file stands where the per-user path needs a folder. No folder can be made below
        // it, whatever rights the test runs with.
        QVERIFY(TestEnvironment::writeFile(env.file(QStringLiteral("data")) + QStringLiteral("/blocked"), "a file"));
        const DataFolder::Locations at{env.file(QStringLiteral("bin")), env.file(QStringLiteral("share/binstocking")),
                                       env.file(QStringLiteral("data/blocked/binstocking"))};
        QVERIFY(QDir().mkpath(at.executableFolder));
        QVERIFY(makeInstalledTables(at.sharedTables));
        const DataFolder::Choice choice = DataFolder::choose(at);
        // The fallback is the application folder even though it holds no tables here. A caller
        // therefore has to look at the error as well as at the folder.
        QVERIFY(!choice.perUser);
        QCOMPARE(choice.folder, at.executableFolder + QLatin1Char('/'));
        QVERIFY2(choice.error.contains(at.perUserFolder), qPrintable(choice.error));
    }

    void anApplicationFolderOthersCanWriteNeverHoldsTheData_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("perUser");
        QTest::newRow("only the user writes") << 0755 << false;
        QTest::newRow("the group writes") << 0775 << true;
        QTest::newRow("others write") << 0757 << true;
        // The sticky bit only limits deleting and renaming other people's files. Anyone could
        // still add files to such a folder, so it is refused like the others.
        QTest::newRow("everybody writes, sticky") << 01777 << true;
    }
    void anApplicationFolderOthersCanWriteNeverHoldsTheData()
    {
        QFETCH(int, mode);
        QFETCH(bool, perUser);
        TestEnvironment env;
        const DataFolder::Locations at{env.file(QStringLiteral("app")), env.file(QStringLiteral("share/binstocking")),
                                       env.file(QStringLiteral("data/binstocking"))};
        // The tables lie beside the executable in every row, so the folder's mode alone decides
        // the outcome.
        QVERIFY(makeInstalledTables(at.executableFolder));
        // Set with chmod because the mode of a newly made folder is cut down by the umask; group
        // write in 0775 would be lost under 022.
        QCOMPARE(::chmod(QFile::encodeName(at.executableFolder).constData(), mode_t(mode)), 0);
        const DataFolder::Choice choice = DataFolder::choose(at);
        QVERIFY2(choice.error.isEmpty(), qPrintable(choice.error));
        QCOMPARE(choice.perUser, perUser);
        // The note compares the application folder with the folder chosen: it is empty when they
        // are the same and explains the move when they differ.
        const QString note = DataFolder::sharedFolderNote(at.executableFolder, choice.folder);
        if (!perUser) {
            QCOMPARE(choice.folder, at.executableFolder + QLatin1Char('/'));
            QVERIFY(note.isEmpty());
            return;
        }
        QCOMPARE(choice.folder, at.perUserFolder + QLatin1Char('/'));
        QCOMPARE(note, QStringLiteral("Other users can write the application folder %1/, so it does not hold your "
                                      "tables.")
                           .arg(at.executableFolder));
        // The user's data folder and the tables made in it are the user's alone.
        struct stat status = {};
        QCOMPARE(::stat(QFile::encodeName(at.perUserFolder).constData(), &status), 0);
        // The mask 07777 takes in the set-ID and sticky bits, so the mode must be exactly 0700 and
        // not merely closed to others.
        QCOMPARE(status.st_mode & 07777, mode_t(0700));
        // Each table is checked as well as the folder, so the tables stay closed to others even if
        // the folder's mode is opened later.
        for (const QString& name : DataFolder::installedTables()) {
            QCOMPARE(::stat(QFile::encodeName(FolderPaths::join(at.perUserFolder, name)).constData(), &status), 0);
            QCOMPARE(status.st_mode & 07777, mode_t(0600));
        }
    }

    void leftoversOfAnInterruptedReceiveGoAtStart()
    {
        TestEnvironment env;
        const DataFolder::Locations at{env.file(QStringLiteral("app")), env.file(QStringLiteral("share/binstocking")),
                                       env.file(QStringLiteral("data/binstocking"))};
        QVERIFY(makeInstalledTables(at.executableFolder));
        QVERIFY(TestEnvironment::writeFile(at.executableFolder + QStringLiteral("/.receiving-Ab12Cd"), "half a table"));
        // Close to the temporary name but without its leading dot. The clean-up must not take a
        // file that only looks similar.
        QVERIFY(TestEnvironment::writeFile(at.executableFolder + QStringLiteral("/receiving.txt"), "not ours"));
        const DataFolder::Choice choice = DataFolder::choose(at);
        QCOMPARE(choice.folder, at.executableFolder + QLatin1Char('/'));
        QVERIFY(!QFileInfo::exists(at.executableFolder + QStringLiteral("/.receiving-Ab12Cd")));
        QVERIFY(QFileInfo::exists(at.executableFolder + QStringLiteral("/receiving.txt")));
        // Installed tables in the same folder must outlive the clean-up.
        QVERIFY(QFileInfo::exists(at.executableFolder + QStringLiteral("/PARTS.mdb")));
    }

    void aNewSyncLogIsPrivate()
    {
        TestEnvironment env;
        FixedClock clock;
        SyncLog log(env.path(), clock);
        // Under umask 022 a file made with the usual mode 0666 comes out as 0644, readable by
        // others. The log must ask for 0600 itself to pass, whatever umask the test was started
        // with.
        const mode_t oldMask = ::umask(022);
        log.startEntry();
        // The result is kept and checked only after the old umask is back, since a failing check
        // here would return and leave the changed mask to the following tests.
        const bool written = log.finishEntry();
        ::umask(oldMask);
        QVERIFY2(written, qPrintable(log.errorString()));
        struct stat status = {};
        QCOMPARE(::stat(QFile::encodeName(log.filePath()).constData(), &status), 0);
        QCOMPARE(status.st_mode & 07777, mode_t(0600));
    }

    // Without XDG_RUNTIME_DIR the locks go into a folder of the user's own, never into the shared
    // temporary folder itself; a folder of that name that is not private stops the start.
    void runtimeFolderWithoutXdgRuntimeDir_data()
    {
        QTest::addColumn<QString>("before");  // what is at the folder's name before the start
        QTest::addColumn<QString>("refusal"); // empty: the start goes ahead
        // An empty first column means that nothing exists at that name, so claim() has to make the
        // folder.
        QTest::newRow("nothing: made private") << ""
                                               << "";
        QTest::newRow("a private folder of the user's") << "0700"
                                                        << "";
        // The refusals are matched as parts of the message, so this one may stop in the middle of
        // a parenthesis.
        QTest::newRow("a folder others may open") << "0755"
                                                  << "can be opened by other users (mode 0755";
        // The link points to a folder of the user's with mode 0700. Following the link would find
        // nothing wrong, so the link itself has to be examined.
        QTest::newRow("a link to a private folder") << "link"
                                                    << "is not a folder";
        QTest::newRow("another user's folder") << "other"
                                               << "belongs to another user (user ID 65534)";
    }
    void runtimeFolderWithoutXdgRuntimeDir()
    {
        QFETCH(QString, before);
        QFETCH(QString, refusal);
        if (before == QLatin1String("other") && ::geteuid() != 0)
            QSKIP("giving a folder to another user takes root");
        TestEnvironment env;
        const QByteArray oldTemp = qgetenv("TMPDIR");
        // A failing check, the early return and the normal end all pass through this guard, so
        // TMPDIR is put back on every way out.
        const auto restore = qScopeGuard([&] { qputenv("TMPDIR", oldTemp); });
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(env.path()));
        // The user ID in the name keeps users who share one temporary folder apart.
        const QString folder = env.file(QStringLiteral("binstocking-runtime-%1").arg(::geteuid()));
        // Asking for the path must not create the folder: the mkdir below has to succeed, and it
        // would fail on an existing name.
        QCOMPARE(SingleInstance::runtimeFolder(), folder);
        const QByteArray path = QFile::encodeName(folder);
        if (before == QLatin1String("link")) {
            QVERIFY(QDir().mkpath(env.file(QStringLiteral("elsewhere"))));
            // The link's target is made private so that being a link is the only thing wrong in
            // this row.
            QCOMPARE(::chmod(QFile::encodeName(env.file(QStringLiteral("elsewhere"))).constData(), 0700), 0);
            QCOMPARE(::symlink(QFile::encodeName(env.file(QStringLiteral("elsewhere"))).constData(), path.constData()),
                     0);
        } else if (!before.isEmpty()) {
            QCOMPARE(::mkdir(path.constData(), 0700), 0);
            // chmod sets the exact mode, as the umask narrows what mkdir is given. The row with
            // another owner gets 0700 too, which leaves ownership as the only reason to refuse.
            QCOMPARE(::chmod(path.constData(), before == QLatin1String("0755") ? 0755 : 0700), 0);
            if (before == QLatin1String("other"))
                QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
        }
        SingleInstance instance(QStringLiteral("Quennet"));
        const SingleInstance::Claim claim = instance.claim();
        if (refusal.isEmpty()) {
            QCOMPARE(claim, SingleInstance::Claim::Claimed);
            QVERIFY(SingleInstance::lockPath(QStringLiteral("Quennet")).startsWith(folder + QLatin1Char('/')));
            QVERIFY(QFileInfo::exists(SingleInstance::lockPath(QStringLiteral("Quennet"))));
            struct stat status = {};
            // lstat looks at the name itself and does not follow a link, so a link to a good
            // folder could not pass for the folder.
            QCOMPARE(::lstat(path.constData(), &status), 0);
            QVERIFY(S_ISDIR(status.st_mode));
            QCOMPARE(status.st_mode & 07777, mode_t(0700));
            return;
        }
        // Failed is a different answer from AlreadyRunning: the start stops because of the folder,
        // not because another copy holds the lock.
        QCOMPARE(claim, SingleInstance::Claim::Failed);
        QVERIFY2(instance.errorString().contains(folder) && instance.errorString().contains(refusal),
                 qPrintable(instance.errorString()));
        // In the link row this shows that no lock file was written through the link before the
        // refusal.
        QVERIFY(!QFileInfo::exists(env.file(QStringLiteral("elsewhere/Quennet.lock"))));
        QVERIFY(!SingleInstance::activateRunning(QStringLiteral("Quennet"), 100));
    }

    void theWriteTestCreatesAFileForReal()
    {
        TestEnvironment env;
        QVERIFY(DataFolder::canCreateFiles(env.path()));
        // Hidden files are listed too, so a probe file with a leading dot could not be overlooked.
        QVERIFY(QDir(env.path()).entryList(QDir::Files | QDir::Hidden).isEmpty()); // the probe is gone again
        QVERIFY(!DataFolder::canCreateFiles(env.file(QStringLiteral("missing"))));
        // Refused even to root, whatever its permission bits say.
        QVERIFY(!DataFolder::canCreateFiles(QStringLiteral("/proc")));
        const QString readOnly = env.file(QStringLiteral("read-only"));
        QVERIFY(QDir().mkpath(readOnly));
        QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
        // Root can write in spite of the mode bits, so this check holds only for other users.
        if (geteuid() != 0)
            QVERIFY(!DataFolder::canCreateFiles(readOnly));
        QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void syncOutcomeTellsWhatTheHotSyncDid_data()
    {
        QTest::addColumn<QString>("done");
        QTest::addColumn<QString>("failedStep");
        QTest::addColumn<QString>("text");
        QTest::newRow("success") << "order file /o/ann-42.txt written, 3 lines"
                                 << ""
                                 << "Last HotSync 14 Mar 2026 09:26:53: order file /o/ann-42.txt written, 3 lines.";
        // With nothing done the first sentence ends right after the time; a colon follows it only
        // when there is work to tell of.
        QTest::newRow("failure at once") << ""
                                         << "receiving the order table"
                                         << "Last HotSync 14 Mar 2026 09:26:53.\nFailed: receiving the order table. "
                                            "The sync log has the details.";
        QTest::newRow("failure after some work")
            << "sent PARTS.MDB (2 rows)"
            << "sending ALT_PART.MDB"
            << "Last HotSync 14 Mar 2026 09:26:53: sent PARTS.MDB (2 rows).\nFailed: sending ALT_PART.MDB. The sync "
               "log has the details.";
    }
    void syncOutcomeTellsWhatTheHotSyncDid()
    {
        QFETCH(QString, done);
        QFETCH(QString, failedStep);
        QFETCH(QString, text);
        const SyncOutcome outcome{QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53)), done, failedStep};
        QCOMPARE(outcome.text(), text);
        // Only the failed step decides: the third row has finished work as well and still counts
        // as failed.
        QCOMPARE(outcome.failed(), !failedStep.isEmpty());
        // An outcome made without values has no text at all, rather than a sentence with an empty
        // time.
        QVERIFY(SyncOutcome().text().isEmpty());
    }

    void wholeNumbersRoundHalvesToEven_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("expected"); // -1: not a number
        QTest::newRow("41") << "41" << qint64(41);
        // A half goes to the even neighbour: 1.5 lies between 1 and 2 and gives 2, while 2.5 lies
        // between 2 and 3 and also gives 2. In the row after those, 2.51 is past the half and
        // gives 3.
        QTest::newRow("1.5") << "1.5" << qint64(2);
        QTest::newRow("2.5") << "2.5" << qint64(2);
        QTest::newRow("2.51") << "2.51" << qint64(3);
        QTest::newRow("blanks") << " 7 " << qint64(7);
        QTest::newRow("word") << "seven" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
        // One more than the upper limit passed below. Such a number gives no value; it is not cut
        // down to the limit.
        QTest::newRow("past 32 bits") << "2147483648" << qint64(-1);
        QTest::newRow("largest 32 bits") << "2147483647" << qint64(2147483647);
    }
    void wholeNumbersRoundHalvesToEven()
    {
        QFETCH(QString, text);
        QFETCH(qint64, expected);
        // The lower limit is 0, so a real result cannot be -1 and that value is free to stand for
        // no number.
        const auto number = SettingsStore::toWholeNumber(text, 0, 2147483647);
        QCOMPARE(number.value_or(-1), expected);
    }

    void settingsHaveDefaultsAndPasswordsStayProtected()
    {
        TestEnvironment env;
        const SodiumPasswordProtector protector = fileKeyProtector();
        // No settings file has been written yet, so the texts read next are the defaults from the
        // table.
        SettingsStore quennet(UploadSetting::table(), protector);
        QCOMPARE(quennet.text(QStringLiteral("FileIndex")), QStringLiteral("1"));
        QCOMPARE(quennet.text(QStringLiteral("SmtpPort")), QStringLiteral("25"));
        QCOMPARE(quennet.text(QStringLiteral("FTPPort")), QStringLiteral("21"));
        // Declared without a default, so a missing key reads as empty.
        QCOMPARE(quennet.text(QStringLiteral("OutPath")), QString());

        // The letter outside ASCII makes the round trip through protection test the text encoding
        // too.
        const QString password = QStringLiteral("s3cret-Pässword");
        QVERIFY(quennet.setText(QStringLiteral("FTPPassword"), password));
        QVERIFY(quennet.setText(QStringLiteral("FileIndex"), QStringLiteral("41")));
        const QString file = quennet.filePath();
        // Makes sure that the store writes inside the test's folder and not to the settings of
        // whoever runs the test.
        QVERIFY2(file.startsWith(env.path()), qPrintable(file));
        const QByteArray stored = TestEnvironment::readFile(file);
        QVERIFY(stored.contains("FileIndex=41"));
        // Only the ASCII start of the password is searched for, so the check does not depend on
        // how the ä would be stored.
        QVERIFY(!stored.contains("s3cret"));
        // A new store with a new protector has nothing in memory, so the password must come from
        // the settings file and the key file.
        QCOMPARE(SettingsStore(UploadSetting::table(), fileKeyProtector()).text(QStringLiteral("FTPPassword")),
                 password);

        // No read or write right may be left for group or others; an empty set of flags is the
        // expected result.
        const QFileInfo key(protector.keyFilePath());
        QCOMPARE(key.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        struct stat folder;
        QCOMPARE(::stat(QFile::encodeName(key.absolutePath()).constData(), &folder), 0);
        QCOMPARE(folder.st_mode & 0777, mode_t(0700));
    }

    void settingsWrittenByHandReadAsTheyStand_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("comma") << QByteArray("OutPath=/srv/orders, main") << "/srv/orders, main";
        QTest::newRow("semicolon") << QByteArray("OutPath=/srv/a;b") << "/srv/a;b";
        QTest::newRow("blanks around") << QByteArray("OutPath = /srv/x \r") << "/srv/x";
        // In the file this stands as \\server\orders\new. It must come back unchanged: the leading
        // pair stays a pair and the \n of \new is not a line break.
        QTest::newRow("backslashes") << QByteArray("OutPath=\\\\server\\orders\\new") << "\\\\server\\orders\\new";
        // Quotes in the middle belong to the text; only a pair around the whole value, as in the
        // next row, is taken off.
        QTest::newRow("quotes inside") << QByteArray("OutPath=Sam \"The Man\" <s@x>") << "Sam \"The Man\" <s@x>";
        QTest::newRow("quoted whole") << QByteArray("OutPath=\"/srv/my orders; new\"") << "/srv/my orders; new";
        QTest::newRow("quoted with a backslash") << QByteArray("OutPath=\"C:\\Orders\"") << "C:\\Orders";
        // The literal is split because a hexadecimal escape takes in every hex digit that follows,
        // and the final e is one.
        QTest::newRow("UTF-8") << QByteArray("OutPath=/srv/Gr\xc3\xbc\xc3\x9f"
                                             "e")
                               << "/srv/Grüße";
        // The bytes fc and df here do not form valid UTF-8, so the value has to be read as Latin-1
        // to give the same text as the row above.
        QTest::newRow("Latin-1") << QByteArray("OutPath=/srv/Gr\xfc\xdf"
                                               "e")
                                 << "/srv/Grüße";
        QTest::newRow("leading @") << QByteArray("OutPath=@home") << "@home";
        QTest::newRow("empty") << QByteArray("OutPath=") << "";
        // As an older version wrote them through QSettings.
        QTest::newRow("older: quoted comma") << QByteArray("OutPath=\"a,b\"") << "a,b";
        // In the file this is C:\\Orders, which reads with a single backslash. The network path
        // further up keeps its leading pair, so the two forms have to be told apart.
        QTest::newRow("older: escaped backslash") << QByteArray("OutPath=C:\\\\Orders") << "C:\\Orders";
        QTest::newRow("older: escaped quote") << QByteArray("OutPath=say \\\"hi\\\"") << "say \"hi\"";
        // A doubled @ becomes one, while the single @ of the earlier row is kept as it is.
        QTest::newRow("older: doubled @") << QByteArray("OutPath=@@home") << "@home";
        // Inside quotes \t becomes a tab, but the \O of the quoted C:\Orders above keeps its
        // backslash.
        QTest::newRow("older: tab in quotes") << QByteArray("OutPath=\"a\\tb\"") << "a\tb";
    }
    void settingsWrittenByHandReadAsTheyStand()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, expected);
        TestEnvironment env;
        // The same key in [General] is there to mislead: only the value under [Settings] counts.
        // The comment line at the top must be skipped as well.
        QVERIFY(TestEnvironment::writeFile(env.file(QStringLiteral("config/Quennet/Quennet.conf")),
                                           "; orders\n[General]\nOutPath=other\n[Settings]\n" + line + "\n"));
        // OutPath is not a sealed setting, so this test prepares no key.
        SodiumPasswordProtector protector;
        QCOMPARE(SettingsStore(UploadSetting::table(), protector).text(QStringLiteral("OutPath")), expected);
    }

    void anyTextIsStoredFaithfully_data()
    {
        QTest::addColumn<QString>("text");
        // Texts with characters that mean something in an INI file, or that a careless reader
        // would trim or drop. The last one is split so that the digit 1 is a character of its own
        // and not part of the escape.
        for (const char* text :
             {"a,b", "a;b", "a=b", "say \"hi\"", "\"quoted\"", "C:\\Orders\\new", "\\\\server\\x", "ends in \\",
              "Grüße/Ørsted", " edges ", "tab\there", "line\nbreak", "@home", "@@x", "", "#hash",
              "\x01"
              "1"})
            QTest::newRow(text) << QString::fromUtf8(text);
    }
    void anyTextIsStoredFaithfully()
    {
        QFETCH(QString, text);
        TestEnvironment env;
        const QString file = env.file(QStringLiteral("config/Quennet/Quennet.conf"));
        // Holds another key in the same section and the same key in another section; a write to
        // Settings/OutPath must change neither.
        const QByteArray handWritten = "; written by hand\n[Settings]\nFileIndex=7\n\n[Other]\nOutPath=keep\n";
        QVERIFY(TestEnvironment::writeFile(file, handWritten));
        SodiumPasswordProtector protector;
        QVERIFY(SettingsStore(UploadSetting::table(), protector).setText(QStringLiteral("OutPath"), text));
        // Written by one store and read by another, so the text has really gone through the file.
        QCOMPARE(SettingsStore(UploadSetting::table(), protector).text(QStringLiteral("OutPath")), text);
        QCOMPARE(SettingsStore(UploadSetting::table(), protector).text(QStringLiteral("FileIndex")), "7");
        // The rest of the file stays, and older versions read the same text.
        const QByteArray written = TestEnvironment::readFile(file);
        // The new key goes after the last line of its section and before the blank line that
        // follows, so the layout and the comment survive.
        QVERIFY2(written.startsWith("; written by hand\n[Settings]\nFileIndex=7\nOutPath=") &&
                     written.endsWith("\n\n[Other]\nOutPath=keep\n"),
                 written.constData());
        // Qt's own INI reader must agree with the store on the text, which rules out a private way
        // of escaping.
        QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("Settings/OutPath")).toString(), text);
    }

    void aKeyOthersCanReadIsNotUsed()
    {
        TestEnvironment env;
        const SodiumPasswordProtector protector = fileKeyProtector();
        bool ok = false;
        // Sealed while the key is still private, so that the later refusal to open it can only
        // come from the changed permissions.
        const QString sealed = protector.protect(QStringLiteral("secret"), &ok);
        QVERIFY(ok);
        QFile::setPermissions(protector.keyFilePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        // Protecting must refuse too, with an empty text and ok set to false, rather than seal a
        // new password with a key that others may have read.
        QVERIFY(protector.protect(QStringLiteral("secret"), &ok).isEmpty());
        QVERIFY(!ok);
        QString error;
        QCOMPARE(protector.unprotect(sealed, &ok, &error), QString());
        QVERIFY(!ok);
        QVERIFY2(error.contains(QStringLiteral("other users")), qPrintable(error));
        // The refusal reaches the caller of the store: setText() returns false, so a password that
        // could not be protected is not reported as stored.
        QVERIFY(!SettingsStore(UploadSetting::table(), protector)
                     .setText(QStringLiteral("FTPPassword"), QStringLiteral("secret")));
    }

    // A scripted install writes the password in the clear: the first read (at start-up) protects it
    // in place; the settings file and its folder are the user's alone, also when an older version
    // left them open to others.
    void plainPasswordsAreProtectedAtTheirFirstRead()
    {
        TestEnvironment env;
        const QString file = env.file(QStringLiteral("config/Quennet/Quennet.conf"));
        // The password stands before another key so that the checks below can tell whether it was
        // replaced on its own line and the rest left alone.
        QVERIFY(TestEnvironment::writeFile(file, "[Settings]\nEmailPassword=plain-old\nOutPath=/srv/x\n"));
        QVERIFY(
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(::chmod(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), 0755) == 0);
        const SodiumPasswordProtector protector = fileKeyProtector();
        QString error;
        // This single read gives back the plain password and also rewrites the file, so a call
        // that looks like a mere read has a lasting effect.
        QCOMPARE(SettingsStore(UploadSetting::table(), protector).password(QStringLiteral("EmailPassword"), &error),
                 QStringLiteral("plain-old"));
        QCOMPARE(error, QString());
        const QByteArray stored = TestEnvironment::readFile(file);
        QVERIFY2(stored.startsWith("[Settings]\nEmailPassword=") && stored.endsWith("\nOutPath=/srv/x\n") &&
                     !stored.contains("plain-old"),
                 stored.constData());
        // Read through QSettings, which undoes any quoting or escaping, so the prefix is compared
        // with the value itself.
        QVERIFY(QSettings(file, QSettings::IniFormat)
                    .value(QStringLiteral("Settings/EmailPassword"))
                    .toString()
                    .startsWith(PasswordProtector::protectedPrefix()));
        QCOMPARE(modeOf(file), mode_t(0600));
        QCOMPARE(modeOf(QFileInfo(file).absolutePath()), mode_t(0700));
        // This read starts from the protected value with a new protector, which shows that the
        // replacement can be opened again.
        QCOMPARE(SettingsStore(UploadSetting::table(), fileKeyProtector()).text(QStringLiteral("EmailPassword")),
                 QStringLiteral("plain-old"));
    }

    // A key that cannot open the stored password: a clear reason, an empty password, never the
    // protected text in its place.
    void aPasswordItsKeyCannotOpenIsNotGiven_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("key file gone") << "remove"
                                       << "no secret store answers and there is no key file";
        QTest::newRow("another key") << "replace"
                                     << "protected with another key";
        QTest::newRow("damaged key file") << "truncate"
                                          << "is damaged";
    }
    void aPasswordItsKeyCannotOpenIsNotGiven()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        TestEnvironment env;
        QVERIFY(SettingsStore(UploadSetting::table(), fileKeyProtector())
                    .setText(QStringLiteral("FTPPassword"), QStringLiteral("ftp-secret-9")));
        const QString keyFile = fileKeyProtector().keyFilePath();
        // Every row starts by removing the key. One leaves it at that, one has protect() make a
        // new and different key, and one puts a file in its place that is too short to be a key.
        QVERIFY(QFile::remove(keyFile));
        if (damage == QLatin1String("replace"))
            QVERIFY(fileKeyProtector().protect(QStringLiteral("x")).startsWith(PasswordProtector::protectedPrefix()));
        else if (damage == QLatin1String("truncate"))
            QVERIFY(TestEnvironment::writeFile(keyFile, "short"));
        // Keeps the file private so that the damage, and not open permissions, is the reason
        // given. Where the key file is gone this fails, and the result is ignored.
        QFile::setPermissions(keyFile, QFile::ReadOwner | QFile::WriteOwner);

        // Made after the damage, so it cannot hold the old key in memory.
        const SodiumPasswordProtector protector = fileKeyProtector();
        const SettingsStore store(UploadSetting::table(), protector);
        QString error;
        QCOMPARE(store.password(QStringLiteral("FTPPassword"), &error), QString());
        // The message names the setting first, then the reason from the protector, so the user can
        // tell which password is meant.
        QVERIFY2(error.startsWith(QStringLiteral("FTPPassword: the stored password cannot be opened: ")) &&
                     error.contains(reason),
                 qPrintable(error));
        // The general accessor must not give out the protected text either.
        QCOMPARE(store.text(QStringLiteral("FTPPassword")), QString());
        // The protected value stays for a key that may come back.
        QVERIFY(QSettings(store.filePath(), QSettings::IniFormat)
                    .value(QStringLiteral("Settings/FTPPassword"))
                    .toString()
                    .startsWith(PasswordProtector::protectedPrefix()));
    }

    void mousePointerSectionsNest()
    {
        MousePointerStack stack;
        int pointer = 0;
        // A call with a value starts a section and saves the pointer passed in; a call without one
        // ends it and returns the saved pointer. Here 0 and then 11 are saved, so the inner end
        // gives 11 and the outer end gives 0.
        pointer = stack.setMousePointer(std::optional<int>(11), pointer); // outer start
        pointer = stack.setMousePointer(std::optional<int>(11), pointer); // inner start
        pointer = stack.setMousePointer(std::optional<int>(), pointer);   // inner end
        QCOMPARE(pointer, 11);
        pointer = stack.setMousePointer(std::optional<int>(), pointer); // outer end
        QCOMPARE(pointer, 0);
        QCOMPARE(stack.setMousePointer(std::optional<int>(), pointer), 0); // end without start

        // Saves 3 and shows 11. The request for 12 is answered with 0 and must leave the saved 3
        // in place, so the end that follows still returns 3.
        pointer = stack.setMousePointer(std::optional<int>(11), 3);
        QCOMPARE(stack.setMousePointer(std::optional<int>(12), pointer), 0); // refused, nothing saved
        QCOMPARE(stack.setMousePointer(std::optional<int>(), 0), 3);

        stack.setMousePointer(std::optional<int>(11), 0);
        stack.setMousePointer(std::optional<int>(11), 11);
        // Two sections are open at this point. The text -99 closes both at once: the pointer
        // becomes 0 and the depth 0, so the extra end below finds nothing to restore.
        QCOMPARE(stack.setMousePointer(std::optional<QString>(QStringLiteral("-99")), 11), 0);
        QCOMPARE(stack.depth(), 0);
        QCOMPARE(stack.setMousePointer(std::optional<int>(), 0), 0);
    }

    void secondCopyIsRefusedAndActivatesTheFirst()
    {
        TestEnvironment env;
        SingleInstance first(QStringLiteral("Quennet"));
        QCOMPARE(first.claim(), SingleInstance::Claim::Claimed);
        // Connected before the second copy appears, so no request to come forward can be missed.
        QSignalSpy activated(&first, &SingleInstance::activationRequested);
        SingleInstance second(QStringLiteral("Quennet"));
        // Both objects live in one process, so the lock has to tell instances apart and not just
        // processes.
        QCOMPARE(second.claim(), SingleInstance::Claim::AlreadyRunning);

        bool answered = false;
        // The running copy answers from its event loop; ask from a nested one.
        QTimer::singleShot(0, [&] { answered = SingleInstance::activateRunning(QStringLiteral("Quennet"), 100); });
        // Waiting here runs the event loop, in which the timer fires and the first copy can
        // answer. Either sign ends the wait; the next line then insists on exactly one request.
        QTRY_VERIFY(answered || activated.count() == 1);
        QTRY_COMPARE(activated.count(), 1);
        // Nobody has claimed this name, so there is no copy to activate: each application name has
        // its own lock and socket.
        QVERIFY(!SingleInstance::activateRunning(QStringLiteral("Pellory"), 100));
    }

    void staleLockOfACrashedCopyDoesNotStopTheNextStart()
    {
        TestEnvironment env;
        // No claim() has run in this test, so the folder for the lock has to be made by hand.
        QDir().mkpath(SingleInstance::runtimeFolder());
        // What a crashed copy leaves: a lock naming a process that is gone and its socket file.
        const QString lockPath = SingleInstance::lockPath(QStringLiteral("Pellory"));
        QByteArray content;
        {
            // A real lock, rewritten to name a process that no longer exists.
            QLockFile crashed(lockPath);
            QVERIFY(crashed.tryLock(0));
            // Read while the lock is held, because QLockFile removes its file when the object goes
            // at the end of the block.
            content = TestEnvironment::readFile(lockPath);
        }
        // Only the process ID changes. The other lines stay as QLockFile wrote them, so the
        // process that is gone is what makes the lock stale.
        content.replace(QByteArray::number(QCoreApplication::applicationPid()) + '\n', "999999\n");
        QVERIFY(TestEnvironment::writeFile(lockPath, content));
        // An empty plain file takes the place of the old socket: the name is there, but nobody
        // listens on it.
        QVERIFY(TestEnvironment::writeFile(SingleInstance::socketPath(QStringLiteral("Pellory")), ""));
        QVERIFY(!SingleInstance::activateRunning(QStringLiteral("Pellory"), 100));
        SingleInstance next(QStringLiteral("Pellory"));
        // To succeed, claim() has to get past both leftovers, the lock of the vanished process and
        // the file at the socket's path.
        QCOMPARE(next.claim(), SingleInstance::Claim::Claimed);
    }
};

// Sets up a QCoreApplication without any GUI, so the tests run with no display while timers and
// sockets still have an event loop. The moc include below is needed because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCommonCore)
#include "test_common_core.moc"
