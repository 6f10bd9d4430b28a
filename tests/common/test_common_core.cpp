#include "FixedClock.h"
#include "FolderPaths.h"
#include "MousePointerStack.h"
#include "PasswordProtector.h"
#include "SettingsStore.h"
#include "SingleInstance.h"
#include "SyncLog.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

class TestCommonCore : public QObject
{
    Q_OBJECT

private slots:
    void pathsHaveExactlyOneSeparator_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("joined");
        QTest::newRow("plain") << "/data/orders" << "a.txt" << "/data/orders/a.txt";
        QTest::newRow("trailing separator") << "/data/orders/" << "a.txt" << "/data/orders/a.txt";
        QTest::newRow("two trailing") << "/data/orders//" << "a.txt" << "/data/orders/a.txt";
        QTest::newRow("name with separator") << "/data/" << "/a.txt" << "/data/a.txt";
        QTest::newRow("root") << "/" << "a.txt" << "/a.txt";
        QTest::newRow("no folder") << "" << "a.txt" << "a.txt";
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
        QCOMPARE(FolderPaths::resolve(env.file(QStringLiteral("empty/order.mdb"))), env.file(QStringLiteral("Empty/ORDER.MDB")));
        QCOMPARE(FolderPaths::resolve(env.file(QStringLiteral("EMPTY/Order.Mdb"))), env.file(QStringLiteral("Empty/ORDER.MDB")));
        // Nothing to match: the caller's spelling stays, for a file still to be made.
        QCOMPARE(FolderPaths::resolve(env.file(QStringLiteral("USERINFO.MDB"))), env.file(QStringLiteral("USERINFO.MDB")));
    }

    void syncLogHoldsEntriesByteForByte()
    {
        TestEnvironment env;
        FixedClock clock(QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53)));
        SyncLog log(env.path(), clock);
        log.startEntry();
        log.appendLine(QStringLiteral("Transfer of Customer Table: Successful"));
        QVERIFY(log.finishEntry());
        clock.set(QDateTime(QDate(2026, 3, 15), QTime(17, 5, 0)));
        log.startEntry();
        log.appendLine(QStringLiteral("Transfer of Customer Table: Failed"));
        QVERIFY(log.finishEntry());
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
        QVERIFY(log.entry().endsWith(QStringLiteral("*****End Sync******\r\n\r\n")));
    }

    void wholeNumbersRoundHalvesToEven_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("expected"); // -1: not a number
        QTest::newRow("41") << "41" << qint64(41);
        QTest::newRow("1.5") << "1.5" << qint64(2);
        QTest::newRow("2.5") << "2.5" << qint64(2);
        QTest::newRow("2.51") << "2.51" << qint64(3);
        QTest::newRow("blanks") << " 7 " << qint64(7);
        QTest::newRow("word") << "seven" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
        QTest::newRow("past 32 bits") << "2147483648" << qint64(-1);
        QTest::newRow("largest 32 bits") << "2147483647" << qint64(2147483647);
    }
    void wholeNumbersRoundHalvesToEven()
    {
        QFETCH(QString, text);
        QFETCH(qint64, expected);
        const auto number = SettingsStore::toWholeNumber(text, 0, 2147483647);
        QCOMPARE(number.value_or(-1), expected);
    }

    void settingsHaveDefaultsAndPasswordsStayProtected()
    {
        TestEnvironment env;
        SodiumPasswordProtector protector;
        SettingsStore quennet(QStringLiteral("Quennet"), protector);
        QCOMPARE(quennet.text(QStringLiteral("FileIndex")), QStringLiteral("1"));
        QCOMPARE(quennet.text(QStringLiteral("SmtpPort")), QStringLiteral("25"));
        QCOMPARE(quennet.text(QStringLiteral("FTPPort")), QStringLiteral("21"));
        QCOMPARE(quennet.text(QStringLiteral("OutPath")), QString());

        const QString password = QStringLiteral("s3cret-Pässword");
        QVERIFY(quennet.setText(QStringLiteral("FTPPassword"), password));
        QVERIFY(quennet.setText(QStringLiteral("FileIndex"), QStringLiteral("41")));
        const QString file = quennet.filePath();
        QVERIFY2(file.startsWith(env.path()), qPrintable(file));
        const QByteArray stored = TestEnvironment::readFile(file);
        QVERIFY(stored.contains("FileIndex=41"));
        QVERIFY(!stored.contains("s3cret"));
        QCOMPARE(SettingsStore(QStringLiteral("Quennet"), SodiumPasswordProtector()).text(QStringLiteral("FTPPassword")),
                 password);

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
        QTest::newRow("backslashes") << QByteArray("OutPath=\\\\server\\orders\\new") << "\\\\server\\orders\\new";
        QTest::newRow("quotes inside") << QByteArray("OutPath=Sam \"The Man\" <s@x>") << "Sam \"The Man\" <s@x>";
        QTest::newRow("quoted whole") << QByteArray("OutPath=\"/srv/my orders; new\"") << "/srv/my orders; new";
        QTest::newRow("quoted with a backslash") << QByteArray("OutPath=\"C:\\Orders\"") << "C:\\Orders";
        QTest::newRow("UTF-8") << QByteArray("OutPath=/srv/Gr\xc3\xbc\xc3\x9f" "e") << "/srv/Grüße";
        QTest::newRow("Latin-1") << QByteArray("OutPath=/srv/Gr\xfc\xdf" "e") << "/srv/Grüße";
        QTest::newRow("leading @") << QByteArray("OutPath=@home") << "@home";
        QTest::newRow("empty") << QByteArray("OutPath=") << "";
        // As an older version wrote them through QSettings.
        QTest::newRow("older: quoted comma") << QByteArray("OutPath=\"a,b\"") << "a,b";
        QTest::newRow("older: escaped backslash") << QByteArray("OutPath=C:\\\\Orders") << "C:\\Orders";
        QTest::newRow("older: escaped quote") << QByteArray("OutPath=say \\\"hi\\\"") << "say \"hi\"";
        QTest::newRow("older: doubled @") << QByteArray("OutPath=@@home") << "@home";
        QTest::newRow("older: tab in quotes") << QByteArray("OutPath=\"a\\tb\"") << "a\tb";
    }
    void settingsWrittenByHandReadAsTheyStand()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, expected);
        TestEnvironment env;
        QVERIFY(TestEnvironment::writeFile(env.file(QStringLiteral("config/Quennet/Quennet.conf")),
                                           "; orders\n[General]\nOutPath=other\n[Settings]\n" + line + "\n"));
        SodiumPasswordProtector protector;
        QCOMPARE(SettingsStore(QStringLiteral("Quennet"), protector).text(QStringLiteral("OutPath")), expected);
    }

    void anyTextIsStoredFaithfully_data()
    {
        QTest::addColumn<QString>("text");
        for (const char* text : {"a,b", "a;b", "a=b", "say \"hi\"", "\"quoted\"", "C:\\Orders\\new", "\\\\server\\x",
                                 "ends in \\", "Grüße/Ørsted", " edges ", "tab\there", "line\nbreak", "@home", "@@x",
                                 "", "#hash", "\x01" "1"})
            QTest::newRow(text) << QString::fromUtf8(text);
    }
    void anyTextIsStoredFaithfully()
    {
        QFETCH(QString, text);
        TestEnvironment env;
        const QString file = env.file(QStringLiteral("config/Quennet/Quennet.conf"));
        const QByteArray handWritten = "; written by hand\n[Settings]\nFileIndex=7\n\n[Other]\nOutPath=keep\n";
        QVERIFY(TestEnvironment::writeFile(file, handWritten));
        SodiumPasswordProtector protector;
        QVERIFY(SettingsStore(QStringLiteral("Quennet"), protector).setText(QStringLiteral("OutPath"), text));
        QCOMPARE(SettingsStore(QStringLiteral("Quennet"), protector).text(QStringLiteral("OutPath")), text);
        QCOMPARE(SettingsStore(QStringLiteral("Quennet"), protector).text(QStringLiteral("FileIndex")), "7");
        // The rest of the file stays, and older versions read the same text.
        const QByteArray written = TestEnvironment::readFile(file);
        QVERIFY2(written.startsWith("; written by hand\n[Settings]\nFileIndex=7\nOutPath=")
                     && written.endsWith("\n\n[Other]\nOutPath=keep\n"),
                 written.constData());
        QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("Settings/OutPath")).toString(), text);
    }

    void aKeyOthersCanReadIsNotUsed()
    {
        TestEnvironment env;
        SodiumPasswordProtector protector;
        bool ok = false;
        const QString sealed = protector.protect(QStringLiteral("secret"), &ok);
        QVERIFY(ok);
        QFile::setPermissions(protector.keyFilePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        QVERIFY(protector.protect(QStringLiteral("secret"), &ok).isEmpty());
        QVERIFY(!ok);
        QCOMPARE(protector.unprotect(sealed), sealed);
        QVERIFY(!SettingsStore(QStringLiteral("Quennet"), protector).setText(QStringLiteral("FTPPassword"), QStringLiteral("secret")));
    }

    void plainPasswordsOfOlderInstallationsAreRead()
    {
        TestEnvironment env;
        QVERIFY(TestEnvironment::writeFile(env.file(QStringLiteral("config/Quennet/Quennet.conf")),
                                           "[Settings]\nEmailPassword=plain-old\n"));
        SodiumPasswordProtector protector;
        QCOMPARE(SettingsStore(QStringLiteral("Quennet"), protector).text(QStringLiteral("EmailPassword")),
                 QStringLiteral("plain-old"));
        // A protected value made with another key cannot be opened: it comes back as stored.
        const QString sealed = protector.protect(QStringLiteral("x"));
        QFile::remove(protector.keyFilePath());
        QCOMPARE(SodiumPasswordProtector().unprotect(sealed), sealed);
    }

    void mousePointerSectionsNest()
    {
        MousePointerStack stack;
        int pointer = 0;
        pointer = stack.setMousePointer(std::optional<int>(11), pointer); // outer start
        pointer = stack.setMousePointer(std::optional<int>(11), pointer); // inner start
        pointer = stack.setMousePointer(std::optional<int>(), pointer);   // inner end
        QCOMPARE(pointer, 11);
        pointer = stack.setMousePointer(std::optional<int>(), pointer); // outer end
        QCOMPARE(pointer, 0);
        QCOMPARE(stack.setMousePointer(std::optional<int>(), pointer), 0); // end without start

        pointer = stack.setMousePointer(std::optional<int>(11), 3);
        QCOMPARE(stack.setMousePointer(std::optional<int>(12), pointer), 0); // refused, nothing saved
        QCOMPARE(stack.setMousePointer(std::optional<int>(), 0), 3);

        stack.setMousePointer(std::optional<int>(11), 0);
        stack.setMousePointer(std::optional<int>(11), 11);
        QCOMPARE(stack.setMousePointer(std::optional<QString>(QStringLiteral("-99")), 11), 0);
        QCOMPARE(stack.depth(), 0);
        QCOMPARE(stack.setMousePointer(std::optional<int>(), 0), 0);
    }

    void secondCopyIsRefusedAndActivatesTheFirst()
    {
        TestEnvironment env;
        SingleInstance first(QStringLiteral("Quennet"));
        QCOMPARE(first.claim(), SingleInstance::Claim::Claimed);
        QSignalSpy activated(&first, &SingleInstance::activationRequested);
        SingleInstance second(QStringLiteral("Quennet"));
        QCOMPARE(second.claim(), SingleInstance::Claim::AlreadyRunning);

        bool answered = false;
        // The running copy answers from its event loop; ask from a nested one.
        QTimer::singleShot(0, [&] { answered = SingleInstance::activateRunning(QStringLiteral("Quennet"), 100); });
        QTRY_VERIFY(answered || activated.count() == 1);
        QTRY_COMPARE(activated.count(), 1);
        QVERIFY(!SingleInstance::activateRunning(QStringLiteral("Pellory"), 100));
    }

    void staleLockOfACrashedCopyDoesNotStopTheNextStart()
    {
        TestEnvironment env;
        QDir().mkpath(SingleInstance::runtimeFolder());
        // What a crashed copy leaves: a lock naming a process that is gone and its socket file.
        const QString lockPath = SingleInstance::lockPath(QStringLiteral("Pellory"));
        QByteArray content;
        {
            // A real lock, rewritten to name a process that no longer exists.
            QLockFile crashed(lockPath);
            QVERIFY(crashed.tryLock(0));
            content = TestEnvironment::readFile(lockPath);
        }
        content.replace(QByteArray::number(QCoreApplication::applicationPid()) + '\n', "999999\n");
        QVERIFY(TestEnvironment::writeFile(lockPath, content));
        QVERIFY(TestEnvironment::writeFile(SingleInstance::socketPath(QStringLiteral("Pellory")), ""));
        QVERIFY(!SingleInstance::activateRunning(QStringLiteral("Pellory"), 100));
        SingleInstance next(QStringLiteral("Pellory"));
        QCOMPARE(next.claim(), SingleInstance::Claim::Claimed);
    }
};

QTEST_GUILESS_MAIN(TestCommonCore)
#include "test_common_core.moc"
