#include "KeychainKeyStore.h"
#include "PasswordProtector.h"
#include "SettingsStore.h"
#include "TestEnvironment.h"
#include "UploadSettings.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <sys/stat.h>

namespace {

// Set by the ctest entry that runs this program inside scripts/secret-service.sh, a private D-Bus
// session with GNOME Keyring; the other entry runs it with no session bus at all.
bool secretServiceRuns()
{
    return qEnvironmentVariableIsSet("TEST_SECRET_SERVICE");
}

class NoSecretStore : public SecretKeyStore
{
public:
    Answer read(const QString&, QByteArray*, QString*) const override { return Answer::NoStore; }
    Answer write(const QString&, const QByteArray&, QString*) const override { return Answer::NoStore; }
};

mode_t modeOf(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : mode_t(07777);
}

// secret-tool, the desktop's own client of the Secret Service, on the key's entry.
QByteArray secretTool(const QString& verb, const SodiumPasswordProtector& protector, int* exitCode)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), {verb, QStringLiteral("server"), KeychainKeyStore::service(),
                                               QStringLiteral("user"), protector.storeEntryName()});
    if (!tool.waitForFinished(10000)) {
        *exitCode = -1;
        return tool.errorString().toUtf8();
    }
    *exitCode = tool.exitCode();
    return tool.readAllStandardOutput();
}

const QString kPassword = QStringLiteral("Mail-pass-0815");

// The program's protector: its secret store is the keystore module of the build's application
// folder, loaded as the program loads it; folder names another place to look for it.
SodiumPasswordProtector programProtector(const QString& folder = QStringLiteral(APP_DIR))
{
    return SodiumPasswordProtector(QString(), std::make_shared<ModuleKeyStore>(QStringList{folder}));
}

} // namespace

// Where the key of the stored passwords lives: in a real Secret Service when one answers, else in
// a private key file with one warning.
class TestPasswordKeys : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        const bool storeTest = QByteArray(QTest::currentTestFunction()) != "withoutAStoreAKeyFileAndOneWarning";
        if (storeTest && !secretServiceRuns())
            QSKIP("runs inside scripts/secret-service.sh (ctest: test_password_keys_secret_store)");
        if (!storeTest && secretServiceRuns())
            QSKIP("runs without a session bus (ctest: test_password_keys)");
    }

    void theKeyLivesInTheSecretStore()
    {
        TestEnvironment env;
        const SodiumPasswordProtector protector = programProtector();
        QVERIFY(SettingsStore(UploadSetting::table(), protector).setText(QStringLiteral("EmailPassword"), kPassword));
        const QString settings = SettingsStore(UploadSetting::table(), protector).filePath();
        QVERIFY(QSettings(settings, QSettings::IniFormat)
                    .value(QStringLiteral("Settings/EmailPassword"))
                    .toString()
                    .startsWith(PasswordProtector::protectedPrefix()));
        QVERIFY(!TestEnvironment::readFile(settings).contains(kPassword.toUtf8()));
        QVERIFY(!QFileInfo::exists(protector.keyFilePath()));
        QVERIFY(!QFileInfo::exists(QFileInfo(protector.keyFilePath()).absolutePath()));

        int exitCode = 0;
        const QByteArray stored = secretTool(QStringLiteral("lookup"), protector, &exitCode);
        QCOMPARE(exitCode, 0);
        QVERIFY(!stored.isEmpty());
        // A fresh program reads the key from the store.
        QCOMPARE(SettingsStore(UploadSetting::table(), programProtector()).text(QStringLiteral("EmailPassword")),
                 kPassword);
    }

    void aKeyFileMovesIntoTheSecretStore()
    {
        TestEnvironment env;
        {
            // An older version, or a session without a store, left the key in a file.
            SodiumPasswordProtector older(QString(), std::make_shared<NoSecretStore>());
            older.setFallbackWarning([](const QString&) {});
            QVERIFY(SettingsStore(UploadSetting::table(), older).setText(QStringLiteral("FTPPassword"), kPassword));
        }
        const SodiumPasswordProtector protector = programProtector();
        QVERIFY(QFileInfo::exists(protector.keyFilePath()));

        QCOMPARE(SettingsStore(UploadSetting::table(), protector).text(QStringLiteral("FTPPassword")), kPassword);
        QVERIFY(!QFileInfo::exists(protector.keyFilePath()));
        int exitCode = 0;
        secretTool(QStringLiteral("lookup"), protector, &exitCode);
        QCOMPARE(exitCode, 0);
        QCOMPARE(SettingsStore(UploadSetting::table(), programProtector()).text(QStringLiteral("FTPPassword")),
                 kPassword);
    }

    void aKeyGoneFromTheSecretStoreGivesNoPassword()
    {
        TestEnvironment env;
        const SodiumPasswordProtector protector = programProtector();
        QVERIFY(SettingsStore(UploadSetting::table(), protector).setText(QStringLiteral("EmailPassword"), kPassword));
        int exitCode = 0;
        secretTool(QStringLiteral("clear"), protector, &exitCode);
        QCOMPARE(exitCode, 0);

        QString error;
        QCOMPARE(
            SettingsStore(UploadSetting::table(), programProtector()).password(QStringLiteral("EmailPassword"), &error),
            QString());
        QCOMPARE(error, QStringLiteral("EmailPassword: the stored password cannot be opened: its key is not in the "
                                       "secret store; enter it again in Options, Settings"));
        // No key is made up in its place, in the store or on disk.
        secretTool(QStringLiteral("lookup"), protector, &exitCode);
        QVERIFY(exitCode != 0);
        QVERIFY(!QFileInfo::exists(protector.keyFilePath()));
    }

    void withoutAStoreAKeyFileAndOneWarning_data()
    {
        QTest::addColumn<bool>("moduleThere");
        QTest::newRow("no session bus") << true;
        QTest::newRow("no keystore module") << false;
    }

    void withoutAStoreAKeyFileAndOneWarning()
    {
        QFETCH(bool, moduleThere);
        TestEnvironment env;
        const QString moduleFolder = moduleThere ? QStringLiteral(APP_DIR) : env.file(QStringLiteral("no-modules"));
        QElapsedTimer clock;
        clock.start();
        SodiumPasswordProtector protector = programProtector(moduleFolder);
        QStringList warnings;
        protector.setFallbackWarning([&warnings](const QString& text) { warnings << text; });
        SettingsStore store(UploadSetting::table(), protector);
        QVERIFY(store.setText(QStringLiteral("EmailPassword"), kPassword));
        QVERIFY(store.setText(QStringLiteral("FTPPassword"), QStringLiteral("ftp-pass")));
        QCOMPARE(store.text(QStringLiteral("EmailPassword")), kPassword);
        // Nothing waits for a store that is not there.
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));

        QCOMPARE(modeOf(protector.keyFilePath()), mode_t(0600));
        QCOMPARE(modeOf(QFileInfo(protector.keyFilePath()).absolutePath()), mode_t(0700));
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(protector.keyFilePath()), qPrintable(warnings.first()));

        SodiumPasswordProtector later = programProtector(moduleFolder);
        later.setFallbackWarning([&warnings](const QString& text) { warnings << text; });
        QCOMPARE(SettingsStore(UploadSetting::table(), later).text(QStringLiteral("FTPPassword")),
                 QStringLiteral("ftp-pass"));
        QCOMPARE(warnings.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPasswordKeys)
#include "test_password_keys.moc"
