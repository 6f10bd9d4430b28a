/*
 * Works the executables pellory and quennet through their settings dialogs and checks what the
 * HotSyncs afterwards exchange. startDriven writes the steps to a script, starts a program with
 * the window driver loaded into it and hands back a Driven, whose report the test polls until it
 * says done or holds an error. The handheld command plays the device side. The two halves of the
 * test build on each other: the part and customer that Pellory sends, and the order then entered
 * for them, are what Quennet writes out, and the folder browsed for last carries over from one
 * program to the other.
 */
#include "Installation.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QSettings>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

// Both programs set up from their Settings dialogs alone: the real executables of a fresh copy of
// the installation, their windows worked by the window driver (menus, clicks, typing, the folder
// chooser, message boxes), and the real handheld command for the HotSyncs that follow.
class TestSettingsEndToEnd : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<Installation> m_app;
    QString m_device;

    // Gives the name expected at the front of the order file. The password database is asked for
    // the effective user first; the USER variable stands in when there is no entry. The entry
    // lives in storage owned by the C library, so its name is copied at once.
    static QString loginName()
    {
        if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name)
            return QString::fromLocal8Bit(entry->pw_name);
        return qEnvironmentVariable("USER");
    }
    // The name fills both places, so Pellory gives config/Pellory/Pellory.conf. Case matters: the
    // settings use the capitalised name, while the executables are started in lower case.
    QString settingsFile(const QString& program) const
    {
        return m_env->file(QStringLiteral("config/%1/%1.conf").arg(program));
    }
    // Reads from the file the program itself wrote, with a new QSettings for each call. A key that
    // is missing comes back as an empty string, the same as one stored empty.
    QString setting(const QString& program, const QString& key) const
    {
        return QSettings(settingsFile(program), QSettings::IniFormat)
            .value(QStringLiteral("Settings/") + key)
            .toString();
    }

    // A program started with the window driver working through steps; its report is read back.
    struct Driven
    {
        QString reportPath;
        std::unique_ptr<RunningProgram> program;
        // The report is read from disk again at each call, which is what lets the polling loops
        // see the driver's progress.
        QString report() const { return QString::fromUtf8(TestEnvironment::readFile(reportPath)); }
        // Compares whole lines, so "done" is not found inside a longer line. failed() looks for
        // its text anywhere in the report instead.
        bool reached(const QString& line) const { return report().split(QLatin1Char('\n')).contains(line); }
        bool failed() const { return report().contains(QStringLiteral("error: ")); }
    };
    Driven startDriven(const QString& program, const QStringList& steps) const
    {
        // Script and report are named after the program, so a second start of the same program in
        // one test would use the same two files.
        const QString script = m_env->file(program + QStringLiteral("-steps.txt"));
        Driven driven{m_env->file(program + QStringLiteral("-report.txt")), nullptr};
        TestEnvironment::writeFile(script, steps.join(QLatin1Char('\n')).toUtf8());
        QProcessEnvironment environment;
        // The dynamic loader pulls the driver into the program before its main runs. The script
        // must therefore be on disk before the program is started, as it is here.
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(WINDOW_DRIVER));
        environment.insert(QStringLiteral("WINDOW_DRIVER_SCRIPT"), script);
        environment.insert(QStringLiteral("WINDOW_DRIVER_REPORT"), driven.reportPath);
        driven.program = std::make_unique<RunningProgram>(*m_app, program, environment);
        return driven;
    }

    Installation::Run sync() const
    {
        return m_app->handheld({QStringLiteral("sync"), m_device, QStringLiteral("--wait"), QStringLiteral("15")});
    }
    // Runs show and drops the header line. When nothing was printed the list stays empty, which
    // the check before removeFirst allows for.
    QStringList deviceRows(const QString& table) const
    {
        const Installation::Run run = m_app->handheld({QStringLiteral("show"), m_device, table});
        QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!lines.isEmpty())
            lines.removeFirst();
        return lines;
    }
    QString log() const
    {
        return QString::fromUtf8(TestEnvironment::readFile(m_app->file(QStringLiteral("LogFile.txt"))));
    }

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_app = std::make_unique<Installation>(m_env->file(QStringLiteral("app")));
        QVERIFY2(m_app->ok(), "copying the application folder failed");
        m_device = m_env->file(QStringLiteral("device"));
        QCOMPARE(m_app->handheld({QStringLiteral("init"), m_device}).exitCode, 0);
    }
    void cleanup()
    {
        // The application copy lies in a folder of the environment, so it has to go first.
        m_app.reset();
        m_env.reset();
    }

    void bothProgramsAreSetUpFromTheirDialogs()
    {
        const QString exports = m_env->file(QStringLiteral("exports"));
        const QString orders = m_env->file(QStringLiteral("orders"));
        QVERIFY(QDir().mkpath(orders));
        QVERIFY(TestEnvironment::writeFile(exports + QStringLiteral("/parts.txt"),
                                           "PARTNUM\tAPARTNUM\tPARTNUM1\tDESC1\tDESC2\tPRICE\tLOC\tMIN\tMAX\r\n"
                                           "BOLT-10\tXK-10\tB10\tBolt\tSteel\t0.25\tBIN-1\t10\t100\r\n"));
        QVERIFY(TestEnvironment::writeFile(exports + QStringLiteral("/customers.txt"),
                                           "ID\tNAME\tADDRESS\tCITY\tSTATE\tZIP\tPHONE\tCONTACT\r\n"
                                           "C1\tAcme Supply\t1 Main St\tSpringfield\tIL\t62701\t555-0100\tPat\r\n"));

        // Pellory: the parts folder browsed for, the customer folder typed without a separator.
        {
            Driven pellory = startDriven(QStringLiteral("pellory"),
                                         {"menu mnuSettings", "click cmdBrowse1", "choose-folder " + exports,
                                          "type txtCustPath " + exports, "click cmdOK", "closed frmSettings"});
            // An error in the report ends the wait as well, so a broken step shows after moments
            // and not after the full 30 seconds. The next check tells the two outcomes apart.
            QTRY_VERIFY2_WITH_TIMEOUT(pellory.reached(QStringLiteral("done")) || pellory.failed(),
                                      qPrintable(pellory.report()), 30000);
            QVERIFY2(!pellory.failed(), qPrintable(pellory.report()));
            // The browsed folder is stored with a slash at its end, the typed one exactly as
            // typed. The HotSync below then has to find parts.txt through the first form and
            // customers.txt through the second.
            QCOMPARE(setting(QStringLiteral("Pellory"), QStringLiteral("PartsFile")), exports + QLatin1Char('/'));
            QCOMPARE(setting(QStringLiteral("Pellory"), QStringLiteral("CustomerFile")), exports);
            QCOMPARE(setting(QStringLiteral("Pellory"), QStringLiteral("LastDir")), exports + QLatin1Char('/'));

            const Installation::Run run = sync();
            QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
            QCOMPARE(deviceRows(QStringLiteral("PARTS")),
                     QStringList{"BOLT-10\tXK-10\tB10\tBolt\tSteel\t0.25\tBIN-1\t10\t100"});
            QCOMPARE(deviceRows(QStringLiteral("CUSTOMER")).size(), 1);
        }
        // Puts an order on the device for the second half: PO-5 and the 7 pieces of BOLT-10 come
        // back in the order file at the end.
        for (const QStringList& command :
             {QStringList{"set-po", m_device, "C1", "PO-5"}, QStringList{"order", m_device, "C1", "BOLT-10", "7"}}) {
            const Installation::Run run = m_app->handheld(command);
            QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        }

        // Quennet: a HotSync while the dialog is open is refused; then the output folder browsed for
        // (the chooser opens where Pellory's browse ended), the index typed, both passwords typed with
        // their deliveries switched off again.
        const QString mailPassword = QStringLiteral("Mail-Secret-8731");
        const QString ftpPassword = QStringLiteral("Ftp-Secret-5520");
        // The index typed below is 41 and the next file takes the number after it, so a user ann
        // gets ann-42.txt. The arg call applies to the literal alone, so a percent sign in the
        // folder's path does no harm.
        const QString nextFile = orders + QStringLiteral("/%1-42.txt").arg(loginName());
        // The first "answer OK" belongs to the message box that the refused HotSync raises, so the
        // script cannot get past it until the test has run sync. Each activation box is clicked
        // twice, on to type the account and off again before OK.
        Driven quennet = startDriven(
            QStringLiteral("quennet"),
            {"menu mnuSettings", "answer OK", "click cmdBrowse1", "choose-folder " + orders, "type txtFileIndex 41",
             "click chkActivateEmail", "click chkPopMail", "type txtPopMail_2 ann", "type txtPopMail_3 " + mailPassword,
             "click chkActivateEmail", "click chkActivateFTP", "type txtFTP_0 127.0.0.1", "type txtFTP_2 ann",
             "type txtFTP_3 " + ftpPassword, "click chkActivateFTP", "click cmdOK",
             // No secret store runs here: the key goes to a file, which the program says once.
             "answer OK", "closed frmSettings", "expect txtOFileName " + nextFile});
        QTRY_VERIFY2_WITH_TIMEOUT(quennet.reached(QStringLiteral("ok: menu mnuSettings")) || quennet.failed(),
                                  qPrintable(quennet.report()), 30000);
        // A refused HotSync still ends with exit code 0, so the refusal has to be looked for in
        // the log, as the last entry there.
        const Installation::Run refused = sync();
        QVERIFY2(refused.exitCode == 0, qPrintable(refused.describe()));
        QVERIFY2(log().endsWith(QStringLiteral("Error: Settings form was open\r\n*****End Sync******\r\n\r\n")),
                 qPrintable(log()));
        QTRY_VERIFY2_WITH_TIMEOUT(quennet.reached(QStringLiteral("done")) || quennet.failed(),
                                  qPrintable(quennet.report()), 30000);
        QVERIFY2(!quennet.failed(), qPrintable(quennet.report()));
        QVERIFY(quennet.reached(
            QStringLiteral("note: message box: Please close the settings form, and try hot sync again!")));
        QVERIFY(quennet.reached(QStringLiteral("note: folder chooser opened in ") + exports));
        QVERIFY2(quennet.report().contains(
                     QStringLiteral("note: message box: No secret store (GNOME Keyring, KWallet) answers: "
                                    "the key of the stored passwords is kept in the file ")),
                 qPrintable(quennet.report()));
        // Quennet did the browsing, yet the folder is looked up under Pellory's settings, since
        // that is where both keep it.
        QCOMPARE(setting(QStringLiteral("Pellory"), QStringLiteral("LastDir")), orders + QLatin1Char('/'));

        // The raw file is searched rather than single keys, so a password written in plain text
        // under another key would show too.
        const QByteArray stored = TestEnvironment::readFile(settingsFile(QStringLiteral("Quennet")));
        QVERIFY2(!stored.contains(mailPassword.toUtf8()) && !stored.contains(ftpPassword.toUtf8()), stored.constData());
        for (const char* key : {"EmailPassword", "FTPPassword"})
            QVERIFY(setting(QStringLiteral("Quennet"), QString::fromLatin1(key)).startsWith(QStringLiteral("sodium:")));
        QCOMPARE(setting(QStringLiteral("Quennet"), QStringLiteral("OutPath")), orders + QLatin1Char('/'));
        QCOMPARE(setting(QStringLiteral("Quennet"), QStringLiteral("FTPURL")), QStringLiteral("127.0.0.1"));
        QCOMPARE(setting(QStringLiteral("Quennet"), QStringLiteral("FTPActive")), QStringLiteral("0"));

        // The next HotSync writes the order file under the new folder and index.
        const Installation::Run run = sync();
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        // The list must hold exactly one name, which also proves that the refused HotSync wrote no
        // order file.
        QCOMPARE(QDir(orders).entryList(QDir::Files), QStringList{QFileInfo(nextFile).fileName()});
        QVERIFY(TestEnvironment::readFile(nextFile).startsWith("PO-5\tC1\tBOLT-10\tXK-10\t7\t"));
        QCOMPARE(setting(QStringLiteral("Quennet"), QStringLiteral("FileIndex")), QStringLiteral("42"));
        QVERIFY2(quennet.program->isRunning(), qPrintable(quennet.program->errorOutput()));
    }
};

QTEST_GUILESS_MAIN(TestSettingsEndToEnd)
#include "test_settings_end_to_end.moc"
