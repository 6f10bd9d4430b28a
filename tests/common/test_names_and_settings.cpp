/*
 * Compares the settings tables, the typed settings accessors and the table file names with literal
 * expected values. Each table is flattened to strings by describe(), so a changed key, type,
 * default or order shows up as a string difference. The accessor tests go through a SettingsStore
 * on a real file: one writes the file by hand and reads through the accessors, the other writes
 * through the accessors and looks at the raw bytes. Those two build their own TestEnvironment
 * first, then protector and store, so no stored setting passes from one data row or test to the
 * next.
 */
#include "DownloadSettings.h"
#include "PasswordProtector.h"
#include "SettingsStore.h"
#include "TableFiles.h"
#include "TestEnvironment.h"
#include "UploadSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

namespace {

// A protector that needs no secret store: sealing works, with a key file in the test's folder.
class NoSecretStore : public SecretKeyStore
{
public:
    // Both calls leave their output arguments untouched, so a caller has to look at the answer
    // before it uses the key or the error text.
    Answer read(const QString&, QByteArray*, QString*) const override { return Answer::NoStore; }
    Answer write(const QString&, const QByteArray&, QString*) const override { return Answer::NoStore; }
};

// Without a default case, a compiler that warns about unhandled enumerators points here when a
// type is added. A value outside the three gives a null string, which leaves a gap in the row and
// fails the comparison.
QString typeName(SettingType type)
{
    switch (type) {
    case SettingType::Text:
        return QStringLiteral("text");
    case SettingType::WholeNumber:
        return QStringLiteral("number");
    case SettingType::Switch:
        return QStringLiteral("switch");
    }
    return QString();
}

// One row as the settings files of installed programs hold it: key, type, default, "sealed" or "".
QStringList describe(const SettingsTable& table)
{
    QStringList rows;
    // The rows keep the table's order, so the comparison checks the order too. The four texts go
    // into one arg() call, which replaces in a single pass: a default that held %1 would stay as
    // it is. A time-out row comes out as NetworkTimeout number "30".
    for (const SettingDefinition* row : table.rows())
        rows << QStringLiteral("%1 %2 \"%3\"%4")
                    .arg(row->keyText(), typeName(row->type), row->defaultValue(),
                         row->sealed() ? QStringLiteral(" sealed") : QString());
    return rows;
}

} // namespace

// QTest runs the private slots as tests; one whose name ends in _data fills the rows for its
// namesake, which then runs once per row.
class NamesAndSettingsTest : public QObject
{
    Q_OBJECT
private slots:
    // The keys of both settings files are what scripted installs write: a key left out of a
    // program's table would lose its default or, for a password, its sealing.
    void eachProgramDeclaresItsSettings_data()
    {
        // Column names and types must match the QFETCH lines of the test, which look them up at
        // run time.
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("Quennet") << "Quennet"
                                 << QStringList{"OutPath text \"\"",
                                                "FileIndex number \"1\"",
                                                "EmailActive switch \"0\"",
                                                "EmailFrom text \"\"",
                                                "EmailTo text \"\"",
                                                "PopMailActive switch \"0\"",
                                                "Pop3Server text \"\"",
                                                "SmtpServer text \"\"",
                                                "SmtpPort text \"25\"",
                                                "EmailUserName text \"\"",
                                                "EmailPassword text \"\" sealed",
                                                "FTPActive switch \"0\"",
                                                "FTPURL text \"\"",
                                                "FTPPath text \"\"",
                                                "FTPUserName text \"\"",
                                                "FTPPassword text \"\" sealed",
                                                "FTPPort text \"21\"",
                                                "NetworkTimeout number \"30\"",
                                                "TrustedCAFile text \"\"",
                                                "AllowPlainLogin switch \"0\""};
        QTest::newRow("Pellory") << "Pellory"
                                 << QStringList{"PartsFile text \"\"", "CustomerFile text \"\"", "LastDir text \"\""};
    }
    void eachProgramDeclaresItsSettings()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, rows);
        // Any name but Quennet selects the download table, so the program name is compared first:
        // a row with a mistyped name fails there and not in a long list difference.
        const SettingsTable& table =
            program == QLatin1String("Quennet") ? UploadSetting::table() : DownloadSetting::table();
        QCOMPARE(table.program(), program);
        QCOMPARE(describe(table), rows);
        // The folder chooser's own view of Pellory's file agrees with Pellory's.
        QCOMPARE(SharedSettings::table().program(), QStringLiteral("Pellory"));
        // Compares addresses, not contents: both tables must hold the very same LastDir object, so
        // its key and default cannot drift apart.
        QVERIFY(DownloadSetting::table().find(QStringLiteral("LastDir")) == &SharedSettings::LastDir);
    }

    // What the typed accessors make of stored text, as a scripted install or an older version may
    // have left it; a key missing from the file reads as its default.
    void typedReadsFallBackToTheDefault_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored"); // empty: no such line
        // Switches are widened to this type as well, so one column serves both kinds. The values
        // are spelled qint64(...) because QTest insists on the exact column type.
        QTest::addColumn<qint64>("expected");
        QTest::newRow("index") << "FileIndex"
                               << "41" << qint64(41);
        QTest::newRow("index missing") << "FileIndex"
                                       << "" << qint64(1);
        QTest::newRow("index not a number") << "FileIndex"
                                            << "forty" << qint64(1);
        // 2147483648 is 2^31, one more than a signed 32-bit number can hold. It reads as the
        // default 1, not as a wrapped negative number, although the accessor's result is compared
        // as 64 bits.
        QTest::newRow("index past 32 bits") << "FileIndex"
                                            << "2147483648" << qint64(1);
        // A fraction is accepted here: 2.5 gives 2, neither 3 nor the default 1.
        QTest::newRow("index rounded") << "FileIndex"
                                       << "2.5" << qint64(2);
        QTest::newRow("time-out") << "NetworkTimeout"
                                  << "5" << qint64(5);
        // Zero is a valid number but not a valid time-out, so the default 30 comes back.
        QTest::newRow("time-out zero") << "NetworkTimeout"
                                       << "0" << qint64(30);
        // A day has 24 * 60 * 60 = 86400 seconds; one more is out of range and gives the default,
        // not the nearest limit.
        QTest::newRow("time-out past a day") << "NetworkTimeout"
                                             << "86401" << qint64(30);
        QTest::newRow("switch on") << "PopMailActive"
                                   << "1" << qint64(1);
        // A switch reads as a number, not as a bool: a stored 2 stays 2, so code that compares
        // with 1 treats it differently from code that tests for non-zero.
        QTest::newRow("switch other whole number") << "PopMailActive"
                                                   << "2" << qint64(2);
        QTest::newRow("switch as 1.0") << "EmailActive"
                                       << "1.0" << qint64(1);
        // 0.6 must not be rounded up to 1, which would turn the switch on.
        QTest::newRow("switch fraction") << "EmailActive"
                                         << "0.6" << qint64(0);
        QTest::newRow("switch word") << "AllowPlainLogin"
                                     << "yes" << qint64(0);
        QTest::newRow("switch missing") << "AllowPlainLogin"
                                        << "" << qint64(0);
    }
    void typedReadsFallBackToTheDefault()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(qint64, expected);
        // Comes before the store, whose file path has to lie in this test's private folders;
        // locals are destroyed in reverse order, so the folders also outlast the store.
        TestEnvironment env;
        const SodiumPasswordProtector protector(QString(), std::make_shared<NoSecretStore>());
        SettingsStore store(UploadSetting::table(), protector);
        // For an empty text no file is written at all, so the "missing" rows read from a store
        // without a file.
        if (!stored.isEmpty())
            QVERIFY(TestEnvironment::writeFile(store.filePath(),
                                               "[Settings]\n" + key.toUtf8() + '=' + stored.toUtf8() + '\n'));
        const SettingDefinition* row = UploadSetting::table().find(key);
        QVERIFY(row);
        // The type field decides the cast, and static_cast checks nothing at run time. The data
        // rows may therefore name only switches and whole numbers; a text key would be taken for a
        // WholeNumberSetting.
        const qint64 read = row->type == SettingType::Switch
                                ? qint64(store.value(static_cast<const SwitchSetting&>(*row)))
                                : store.value(static_cast<const WholeNumberSetting&>(*row));
        QCOMPARE(read, expected);
    }

    // Typed writes store the text the programs have always written; a sealed one never in the clear.
    void typedWritesStoreTheUsualText()
    {
        TestEnvironment env;
        const SodiumPasswordProtector protector(QString(), std::make_shared<NoSecretStore>());
        SettingsStore store(UploadSetting::table(), protector);
        QVERIFY(store.setValue(UploadSetting::FileIndex, -7));
        QVERIFY(store.setValue(UploadSetting::FTPActive, true));
        QVERIFY(store.setValue(UploadSetting::EmailActive, false));
        QVERIFY(store.setValue(UploadSetting::FTPPassword, QStringLiteral("ftp-secret")));
        const QByteArray file = TestEnvironment::readFile(store.filePath());
        // Keys stand in the order they were first written, not in table order: FTPActive comes
        // before EmailActive here, the reverse of the table. A false is written out as 0 even
        // though that is the default. Only the start of the sealed value is compared.
        QVERIFY2(file.startsWith("[Settings]\nFileIndex=-7\nFTPActive=1\nEmailActive=0\nFTPPassword=\"sodium:"),
                 file.constData());
        QVERIFY(!file.contains("ftp-secret"));
        // Reading back through the same store opens the sealed text again, so the previous check
        // cannot pass merely because the password was lost.
        QCOMPARE(store.value(UploadSetting::FTPPassword), QStringLiteral("ftp-secret"));
        QCOMPARE(store.text(UploadSetting::FTPActive), QStringLiteral("1"));
    }

    // The installed table files are what the build puts in the application folder and what a new
    // data folder is filled from; the handheld keeps each table as <TABLE>.mdb.
    void tableFilesAreWhereTheyAreInstalled()
    {
        // Upper and lower case in the endings matter: on a case-sensitive file system ORDER.MDB
        // and ORDER.mdb are two files.
        const QStringList installed{"PARTS.mdb",          "ALT_PART.mdb",       "CUSTOMER.mdb",   "Empty/PARTS.mdb",
                                    "Empty/ALT_PART.mdb", "Empty/CUSTOMER.mdb", "Empty/ORDER.MDB"};
        QCOMPARE(TableFiles::installed(), installed);
        // isFile() also rejects a folder of that name, and the message names the entry that
        // failed.
        for (const QString& name : installed)
            QVERIFY2(QFileInfo(QDir(TestEnvironment::appDir()).filePath(name)).isFile(), qPrintable(name));
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        QCOMPARE(TableFiles::handheldTables(), (QStringList{"PARTS", "ALT_PART", "CUSTOMER", "ORDER", "USERINFO"}));
        // A lower-case table name must come out in capitals, with the ending still in small
        // letters.
        QCOMPARE(TableFiles::onHandheld(QStringLiteral("userinfo")), QStringLiteral("USERINFO.mdb"));
        QCOMPARE(TableFiles::unsentOrders(), QStringLiteral("Unsent/ORDER.MDB"));
        QCOMPARE(TableFiles::formerDeliveredOrders(), QStringLiteral("Delivered/ORDER.MDB"));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(NamesAndSettingsTest)
#include "test_names_and_settings.moc"
