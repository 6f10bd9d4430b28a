/*
 * Runs the real programs as separate processes and judges them by what they leave behind: device
 * tables, order files, the sync log, settings, and what loopback mail and FTP servers received.
 * init() gives each test new folders and a new installation, which the helpers reach through the
 * shared members. A test usually prepares the device and settings, starts a program, runs a
 * HotSync through the handheld command and then compares the results. prepareOrders(),
 * expectedOrderLines() and completeOrderEntry() describe the same orders and must change together.
 */
#include "Installation.h"
#include "LoopbackServer.h"
#include "PasswordProtector.h"
#include "SettingsStore.h"
#include "TableFile.h"
#include "TestEnvironment.h"
#include "UploadSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

// The two programs and the emulated handheld as a salesperson's day runs them: Pellory fills the
// handheld, the salesperson takes orders on it, Quennet turns them into an order file. Each test
// runs the real executables of a fresh copy of the installation.
class TestEndToEnd : public QObject
{
    Q_OBJECT

private:
    // Owns the folders that the installation, the device and the output live in, so it is created
    // first and released last.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<Installation> m_app;
    // The device that sync(), syncAnswering(), deviceRows() and addDeviceRow() work on.
    // twoHandheldsWithFaultsOnOne() switches it to change handhelds.
    QString m_device;
    // Held without a closing slash. prepareOrders() adds one to the setting and
    // aDayWithBothPrograms() does not, so both spellings are exercised.
    QString m_outPath;

    static QString loginName()
    {
        // Who the programs see as the user: the same lookup the order file's name comes from.
        if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name)
            return QString::fromLocal8Bit(entry->pw_name);
        // Reached when the user ID has no account entry, as can happen in a container.
        return qEnvironmentVariable("USER");
    }
    // With the log-in name sales, index 42 gives sales-42.txt in the output folder.
    QString orderFile(int index) const
    {
        return QDir(m_outPath).filePath(QStringLiteral("%1-%2.txt").arg(loginName()).arg(index));
    }
    // The programs run in UTC with the C locale (Installation), whatever this process runs with.
    static QString today()
    {
        return QLocale::c().toString(QDateTime::currentDateTimeUtc().date(), QLocale::ShortFormat);
    }

    // The program name is both folder and file name and has a capital here, as in
    // config/Quennet/Quennet.conf, while the executables are started in lower case.
    QString settingsFile(const QString& program) const
    {
        return m_env->file(QStringLiteral("config/%1/%1.conf").arg(program));
    }
    // Adds to a settings file that is already there and replaces just the named keys. So
    // writeDeliverySettings() can follow prepareOrders() and switch delivery on while OutPath and
    // FileIndex stay.
    void writeSettings(const QString& program, const QList<std::pair<QString, QString>>& values) const
    {
        QSettings settings(settingsFile(program), QSettings::IniFormat);
        for (const auto& [key, value] : values)
            settings.setValue(QStringLiteral("Settings/") + key, value);
        // Writes the file out now, because another process reads it, and lets status() report a
        // failed write.
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }
    QString storedFileIndex() const
    {
        return QSettings(settingsFile(QStringLiteral("Quennet")), QSettings::IniFormat)
            .value(QStringLiteral("Settings/FileIndex"))
            .toString();
    }

    // The rows of a device table as "handheld show" prints them, without the header line.
    QStringList deviceRows(const QString& table) const
    {
        const Installation::Run run = m_app->handheld({QStringLiteral("show"), m_device, table});
        // The failure is returned as a row, so the caller's comparison fails and shows the reason
        // instead of an empty table.
        if (run.exitCode != 0)
            return {QStringLiteral("show %1 failed: %2").arg(table, run.err)};
        // Empty parts are skipped because of the final line break. A row whose fields are empty
        // still has its tabs and is kept.
        QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!lines.isEmpty())
            lines.removeFirst();
        return lines;
    }
    bool addDeviceRow(const QString& table, const QStringList& values) const
    {
        return TestEnvironment::addRow(QDir(m_device).filePath(table + QStringLiteral(".mdb")), values);
    }

    QString logText() const
    {
        return QString::fromUtf8(TestEnvironment::readFile(m_app->file(QStringLiteral("LogFile.txt"))));
    }
    // The entries of the sync log, each as its lines, with the date and time line (the second)
    // replaced by "DATE TIME" when it shows today's date and a time.
    QList<QStringList> logEntries() const
    {
        // Accepts one or two digits for the hour, such as 9:05:07, but two for minutes and
        // seconds.
        static const QRegularExpression time(QStringLiteral("^\\d{1,2}:\\d{2}:\\d{2}$"));
        QList<QStringList> entries;
        const QStringList blocks = logText().split(QStringLiteral("\r\n\r\n"));
        for (const QString& block : blocks) {
            // An entry ends with an empty line, so the split leaves an empty block after the last
            // one.
            if (block.isEmpty())
                continue;
            QStringList lines = block.split(QStringLiteral("\r\n"));
            // The time starts one character after the date, past the space. A line with another
            // date or a malformed time is left as it is, so the comparison fails and shows it.
            if (lines.size() > 1 && lines.at(1).startsWith(today() + QLatin1Char(' ')) &&
                time.match(lines.at(1).mid(today().size() + 1)).hasMatch())
                lines[1] = QStringLiteral("DATE TIME");
            entries.append(lines);
        }
        return entries;
    }
    // Counts the end marker together with the empty line after it, so an entry still being written
    // does not count. Tests poll this to wait for entries that come after the HotSync.
    int entryCount() const { return int(logText().count(QStringLiteral("*****End Sync******\r\n\r\n"))); }

    QStringList orderFileLines(int index) const
    {
        const QByteArray bytes = TestEnvironment::readFile(orderFile(index));
        // A file cut off before its last line break must not pass as an order file; the text
        // returned in its place shows up in the comparison.
        if (!bytes.endsWith("\r\n"))
            return {QStringLiteral("not a complete order file: ") + QString::fromUtf8(bytes)};
        // Without the last CR LF removed, the split would add an empty line at the end.
        return QString::fromUtf8(bytes.chopped(2)).split(QStringLiteral("\r\n"));
    }
    // Every line of every order file in the output folder, sorted.
    QStringList allOrderFileLines() const
    {
        QStringList lines;
        // Takes the number after the last hyphen, so a hyphen in the log-in name does no harm:
        // a-b-42.txt gives 42.txt, and dropping four characters gives 42.
        for (const QString& name : outPathFiles())
            lines += orderFileLines(name.section(QLatin1Char('-'), -1).chopped(4).toInt());
        lines.sort();
        return lines;
    }
    // Hidden files are listed too, so a temporary file left in the output folder makes a
    // comparison fail.
    QStringList outPathFiles() const
    {
        return QDir(m_outPath).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // The business system's exports, and Pellory set up to read them: parts with CR LF, customers
    // with LF and no final line break.
    QString writeExports() const
    {
        // The parts cover names with a tilde, a dollar suffix, an empty second description and
        // empty minimum and maximum. pelloryFillsTheHandheld() spells out the resulting rows, and
        // aDayWithBothPrograms() orders two of these parts.
        const QString exports = m_env->file(QStringLiteral("exports"));
        const bool written =
            TestEnvironment::writeFile(exports + "/parts.txt",
                                       "PARTNUM\tAPARTNUM\tPARTNUM1\tDESC1\tDESC2\tPRICE\tLOC\tMIN\tMAX\r\n"
                                       "BOLT-10\tXK-10\tB10\tBolt\tSteel\t0.25\tBIN-1\t10\t100\r\n"
                                       "AB~CD-12\tXK-56\tA56\tSpacer\tBrass\t2\tBIN-3\t\t\r\n"
                                       "ACMEWIDGET~BOLT-10$B\tXK-55\tA55\tWidget bolt\t\t1.50\tBIN-2\t1\t5\r\n") &&
            TestEnvironment::writeFile(exports + "/customers.txt",
                                       "ID\tNAME\tADDRESS\tCITY\tSTATE\tZIP\tPHONE\tCONTACT\n"
                                       "C1\tAcme Supply\t1 Main St\tSpringfield\tIL\t62701\t555-0100\tPat\n"
                                       "C2\tBolt Co\t2 Oak Ave\tDecatur\tIL\t62521\t555-0101\tLee");
        // An empty string tells the caller that a file could not be written; otherwise the exports
        // folder is returned.
        if (!written)
            return {};
        // Both settings name the folder, not a file. The log shows parts.txt and customers.txt
        // added to it.
        writeSettings(QStringLiteral("Pellory"), {{"PartsFile", exports}, {"CustomerFile", exports}});
        return exports;
    }

    // A device as Pellory leaves it, with the salesperson's purchase order numbers and order lines
    // for two customers.
    void prepareOrders()
    {
        // A failed check in here leaves this helper but not the test that called it. That is why
        // callers ask QTest::currentTestFailed() straight afterwards.
        QCOMPARE(m_app
                     ->handheld({QStringLiteral("init"), m_device, QStringLiteral("--user-name"),
                                 QStringLiteral("Ann Seller")})
                     .exitCode,
                 0);
        QVERIFY(addDeviceRow(QStringLiteral("PARTS"),
                             {"P-100", "A-77", "1", "Widget", "Blue", "12.50", "BIN-4", "2", "10"}));
        // The counterpart of P-100: no customer part number, no minimum or maximum, and a price
        // that is not a number. Its order line must still be written, with those fields empty.
        QVERIFY(addDeviceRow(QStringLiteral("PARTS"), {"P-200", "", "2", "Gadget", "", "n/a", "BIN-5", "", ""}));
        QVERIFY(addDeviceRow(QStringLiteral("CUSTOMER"),
                             {"C1", "Acme Supply", "1 Main St", "Springfield", "IL", "62701", "555-0100", "Pat"}));
        QVERIFY(addDeviceRow(QStringLiteral("CUSTOMER"),
                             {"C2", "Bolt Co", "2 Oak Ave", "Decatur", "IL", "62521", "555-0101", "Lee"}));
        // The second customer and the last part are typed in lower case. expectedOrderLines() has
        // C2 and P-100, so the match must ignore case and the order must take the table's
        // spelling.
        for (const QStringList& command :
             {QStringList{"set-po", m_device, "C1", "PO-1001"}, QStringList{"set-po", m_device, "c2", "PO-1002"},
              QStringList{"order", m_device, "C1", "P-100", "3", "P-200", "1"},
              QStringList{"order", m_device, "C2", "p-100", "5"}}) {
            const Installation::Run run = m_app->handheld(command);
            QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        }
        // Two lines for C1 and one for C2. The "left out: 3" in the log expected by
        // everyOrderLineReachesOneOrderFileOnce() rests on this count.
        QCOMPARE(deviceRows(QStringLiteral("ORDER")).size(), 3);
        // An index of 41 makes the next order file number 42, the number the tests expect.
        // Delivery is off until writeDeliverySettings() turns it on.
        writeSettings(
            QStringLiteral("Quennet"),
            {{"OutPath", m_outPath + QLatin1Char('/')}, {"FileIndex", "41"}, {"EmailActive", "0"}, {"FTPActive", "0"}});
    }
    // The order file's lines for the orders of prepareOrders(), customers in table order.
    static QStringList expectedOrderLines()
    {
        // Each line has 14 tab-separated fields, empty ones included: order number, customer,
        // part, customer's part number and quantity come first, the bin is ninth, the date
        // eleventh, and minimum and maximum are last. For P-200 the line therefore ends in three
        // tabs after the date.
        return {"PO-1001\tC1\tP-100\tA-77\t3\t\t\t\tBIN-4\t\t" + today() + "\t\t2\t10",
                "PO-1001\tC1\tP-200\t\t1\t\t\t\tBIN-5\t\t" + today() + "\t\t\t",
                "PO-1002\tC2\tP-100\tA-77\t5\t\t\t\tBIN-4\t\t" + today() + "\t\t2\t10"};
    }
    QStringList completeOrderEntry(int index) const
    {
        // Tests cut this list at fixed places: the first three lines come before the transfers,
        // the first eight run up to "Email Order". That line is expected even when e-mail delivery
        // is off.
        return {"*****Start Sync******",
                "DATE TIME",
                "Order Text File Name: " + orderFile(index),
                "Transfer of Customer Table: Successful",
                "Transfer of Order Table: Successful",
                "BuildOrderList2(): Successful",
                "Upload of Order: Successful",
                "Email Order",
                "*****End Sync******"};
    }

    // Quennet set up to deliver by e-mail (with log-in) and FTP to servers on 127.0.0.1, the
    // passwords stored protected as the settings dialog stores them.
    static QString ftpPassword() { return QStringLiteral("Ftp-e2e-Secret-31"); }
    // Differs from the FTP password, so that a leak report tells which of the two escaped.
    static QString mailPassword() { return QStringLiteral("Mail-e2e-Secret-57"); }
    void writeDeliverySettings(int smtpPort, int ftpPort) const
    {
        // The mail and FTP ports are chosen at run time, so the caller passes them in. The short
        // timeout keeps tests with unreachable servers from dragging on.
        writeSettings(QStringLiteral("Quennet"),
                      {{"EmailActive", "1"},
                       {"EmailFrom", "orders@example.com"},
                       {"EmailTo", "import@example.com"},
                       {"PopMailActive", "1"},
                       {"SmtpServer", "127.0.0.1"},
                       {"SmtpPort", QString::number(smtpPort)},
                       {"EmailUserName", "sales"},
                       {"FTPActive", "1"},
                       {"FTPURL", "127.0.0.1"},
                       {"FTPPath", "orders"},
                       {"FTPUserName", "uploader"},
                       {"FTPPort", QString::number(ftpPort)},
                       {"NetworkTimeout", "5"},
                       // The loopback mail server speaks no TLS, like an old server on a closed network.
                       {"AllowPlainLogin", "1"}});
        // The passwords go through the settings store and not through writeSettings(), which would
        // put them in the file as plain text, where passwordLeaks() would find them.
        SodiumPasswordProtector protector;
        SettingsStore store(UploadSetting::table(), protector);
        QVERIFY(store.setText(QStringLiteral("EmailPassword"), mailPassword()));
        QVERIFY(store.setText(QStringLiteral("FTPPassword"), ftpPassword()));
    }
    // Where either password shows: the log, the settings file, the program's output, its command
    // line and its environment.
    QStringList passwordLeaks(RunningProgram& program) const
    {
        // The command line and environment are read from /proc, which has them just while the
        // process exists. Check isRunning() before calling this, or an ended program would have
        // nothing there to search.
        const QList<std::pair<QString, QByteArray>> places{
            {"log", TestEnvironment::readFile(m_app->file(QStringLiteral("LogFile.txt")))},
            {"settings file", TestEnvironment::readFile(settingsFile(QStringLiteral("Quennet")))},
            {"output", (program.output() + program.errorOutput()).toUtf8()},
            {"command line", TestEnvironment::readFile(QStringLiteral("/proc/%1/cmdline").arg(program.processId()))},
            {"environment", TestEnvironment::readFile(QStringLiteral("/proc/%1/environ").arg(program.processId()))}};
        QStringList leaks;
        // Searches the raw bytes, because the arguments and variables in /proc are separated by
        // zero bytes.
        for (const auto& [place, bytes] : places) {
            for (const QString& password : {ftpPassword(), mailPassword()}) {
                if (bytes.contains(password.toUtf8()))
                    leaks.append(place + QStringLiteral(": ") + password);
            }
        }
        return leaks;
    }

    // A HotSync, answering the boxes at its end as a user would; its exit code and the boxes.
    std::pair<int, int> syncAnswering(const VirtualDisplay& display, const QStringList& options = {}) const
    {
        // Started without waiting for its end, so that the loop below can press the buttons of
        // Quennet's message boxes while the command is still running. Use it where failed
        // deliveries may open boxes; sync() answers none.
        QProcess device;
        device.setProcessEnvironment(m_app->environment());
        device.start(m_app->file(QStringLiteral("handheld")),
                     QStringList{QStringLiteral("sync"), m_device, QStringLiteral("--wait"), QStringLiteral("15")} +
                         options);
        int boxes = 0;
        // Up to 300 rounds of 200 ms give the HotSync about a minute, plus the time spent on the
        // boxes.
        for (int round = 0; round < 300 && !device.waitForFinished(200); ++round)
            boxes += display.answerBoxes(QStringLiteral("Quennet"));
        // A command still running after the last round is killed and reported as -1, a code that
        // no test here expects.
        if (device.state() != QProcess::NotRunning) {
            device.kill();
            device.waitForFinished();
            return std::pair{-1, boxes};
        }
        return std::pair{device.exitCode(), boxes};
    }

    // For HotSyncs that open no message box. Unlike syncAnswering() it keeps the command's output,
    // which tests search for the " ok " of each transfer.
    Installation::Run sync(const QStringList& options = {}) const
    {
        return m_app->handheld(
            QStringList{QStringLiteral("sync"), m_device, QStringLiteral("--wait"), QStringLiteral("15")} + options);
    }

private slots:
    // Runs before each test function and before each row of a data-driven test, so no test sees
    // the files of another.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_app = std::make_unique<Installation>(m_env->file(QStringLiteral("app")));
        QVERIFY2(m_app->ok(), "copying the application folder failed");
        m_device = m_env->file(QStringLiteral("device"));
        m_outPath = m_env->file(QStringLiteral("orders"));
        QVERIFY(QDir().mkpath(m_outPath));
    }
    void cleanup()
    {
        // The installation lies inside the environment's folder, so it is released before that
        // folder goes.
        m_app.reset();
        m_env.reset();
    }

    // The whole path of Pellory's data: exported text files, a HotSync, then the device's tables
    // and the log.
    void pelloryFillsTheHandheld()
    {
        const QString exports = writeExports();
        QVERIFY(!exports.isEmpty());
        QCOMPARE(m_app->handheld({QStringLiteral("init"), m_device}).exitCode, 0);
        // Yesterday's lists on the handheld, which the HotSync must replace, not add to.
        QVERIFY(addDeviceRow(QStringLiteral("PARTS"), {"OLD-1", "", "0", "Old part", "", "", "", "", ""}));
        // With an old row in each of the three lists, the whole-table comparisons below would show
        // a row that was added to instead of replaced.
        QVERIFY(addDeviceRow(QStringLiteral("ALT_PART"), {"OLD~X", "OLD-1"}));
        QVERIFY(addDeviceRow(QStringLiteral("CUSTOMER"), {"C9", "Gone Inc", "", "", "", "", "", ""}));

        RunningProgram pellory(*m_app, QStringLiteral("pellory"));
        const Installation::Run run = sync();
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        // One per table sent: parts, alternate parts and customers.
        QCOMPARE(run.out.count(QStringLiteral(" ok ")), 3);

        QCOMPARE(deviceRows(QStringLiteral("PARTS")),
                 QStringList({"BOLT-10\tXK-10\tB10\tBolt\tSteel\t0.25\tBIN-1\t10\t100",
                              "AB~CD-12\tXK-56\tA56\tSpacer\tBrass\t2\tBIN-3\t\t",
                              "ACMEWIDGET~BOLT-10$B\tXK-55\tA55\tWidget bolt\t\t1.50\tBIN-2\t1\t5"}));
        // In the order of P_PARTNUM1; the cut at 11 and 12 characters and the dollar suffix.
        QCOMPARE(deviceRows(QStringLiteral("ALT_PART")),
                 QStringList({"ACMEWIDGET~XK-55$B\tBOLT-10$B", "AB~CD-12XK-56\t"}));
        // The device's customer table has one column more than the export, which shows as NULL
        // here. The second row also shows that a last line without a line break is read.
        QCOMPARE(deviceRows(QStringLiteral("CUSTOMER")),
                 QStringList({"C1\tAcme Supply\t1 Main St\tSpringfield\tIL\t62701\t555-0100\tPat\tNULL",
                              "C2\tBolt Co\t2 Oak Ave\tDecatur\tIL\t62521\t555-0101\tLee\tNULL"}));
        QCOMPARE(deviceRows(QStringLiteral("ORDER")), QStringList());

        const QList<QStringList> expected{
            {"*****Start Sync******", "DATE TIME", "Parts Text File Path: " + exports + "/parts.txt",
             "Opened text file successfully", "Opened table successfully", "Connection to Alt Table Successful",
             "Opened Alt Recordset Successful", "Closed Tables in Build Parts", "Closed Connections in Build Parts",
             "Building of Parts: Successful", "Transfer Parts: Successful", "Transfer Alternate Parts: Successful",
             "Customer Text File Path: " + exports + "/customers.txt", "Building of Customers: Successful",
             "Transfer Customers: Successful", "*****End Sync******"}};
        // Compares the full list of entries, so a second entry from the same HotSync would fail as
        // well.
        QCOMPARE(logEntries(), expected);
        QVERIFY(logText().endsWith(QStringLiteral("*****End Sync******\r\n\r\n")));
        QVERIFY2(pellory.isRunning(), qPrintable(pellory.errorOutput()));
    }

    void quennetUploadsTheOrders()
    {
        prepareOrders();
        if (QTest::currentTestFailed())
            return;
        // Taken before the HotSync, to show afterwards that the user table came through unchanged.
        const QStringList userInfo = deviceRows(QStringLiteral("USERINFO"));

        RunningProgram quennet(*m_app, QStringLiteral("quennet"));
        const Installation::Run run = sync();
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        // The four are the customer, order and user tables and the order table sent back. The
        // transfer numbers in everyOrderLineReachesOneOrderFileOnce_data() follow the log's order:
        // customers, orders, orders back, user table.
        QCOMPARE(run.out.count(QStringLiteral(" ok ")), 4);

        QCOMPARE(outPathFiles(), QStringList{QFileInfo(orderFile(42)).fileName()});
        QCOMPARE(orderFileLines(42), expectedOrderLines());
        QCOMPARE(logEntries(), QList<QStringList>{completeOrderEntry(42)});
        // The new number is stored as well as used, so that a restarted program would go on from
        // 42 and not write that number again.
        QCOMPARE(storedFileIndex(), QStringLiteral("42"));
        // The order table sent back is empty: the lines now live in the order file.
        QCOMPARE(deviceRows(QStringLiteral("ORDER")), QStringList());
        // The tables Quennet only reads stay on the handheld as they were.
        QCOMPARE(deviceRows(QStringLiteral("USERINFO")), userInfo);
        QCOMPARE(deviceRows(QStringLiteral("CUSTOMER")).size(), 2);
        QVERIFY2(quennet.isRunning(), qPrintable(quennet.errorOutput()));
    }

    void aDayWithBothPrograms()
    {
        QVERIFY(!writeExports().isEmpty());
        // An index of 7 makes the order file number 8. No delivery setting is written here, and
        // the log entry expected below has no delivery lines.
        writeSettings(QStringLiteral("Quennet"), {{"OutPath", m_outPath}, {"FileIndex", "7"}});
        QCOMPARE(m_app->handheld({QStringLiteral("init"), m_device}).exitCode, 0);
        {
            // Pellory ends without cleaning up, as after a crash: its lock and socket stay behind.
            RunningProgram pellory(*m_app, QStringLiteral("pellory"));
            const Installation::Run run = sync();
            QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        }
        // Orders parts that came from Pellory's export a moment ago, so this step depends on the
        // HotSync above. One is typed in lower case with its tilde and dollar suffix.
        for (const QStringList& command : {QStringList{"set-po", m_device, "C2", "PO-9"},
                                           QStringList{"order", m_device, "c2", "acmewidget~bolt-10$b", "4"},
                                           QStringList{"order", m_device, "C2", "BOLT-10", "12"}}) {
            const Installation::Run run = m_app->handheld(command);
            QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        }

        RunningProgram quennet(*m_app, QStringLiteral("quennet"));
        const Installation::Run run = sync();
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        // The parts appear in the table's spelling, with bin, minimum and maximum from the export:
        // the data has gone from one program through the device to the other.
        QCOMPARE(orderFileLines(8),
                 QStringList({"PO-9\tC2\tACMEWIDGET~BOLT-10$B\tXK-55\t4\t\t\t\tBIN-2\t\t" + today() + "\t\t1\t5",
                              "PO-9\tC2\tBOLT-10\tXK-10\t12\t\t\t\tBIN-1\t\t" + today() + "\t\t10\t100"}));
        QCOMPARE(deviceRows(QStringLiteral("ORDER")), QStringList());
        // One log file in the application folder holds both programs' entries, oldest first.
        const QList<QStringList> entries = logEntries();
        QCOMPARE(entries.size(), 2);
        // value() gives an empty text when the line is missing, so a short entry fails the
        // comparison instead of stopping the run.
        QCOMPARE(entries.at(0).value(2), "Parts Text File Path: " + m_env->file(QStringLiteral("exports/parts.txt")));
        QCOMPARE(entries.at(1), completeOrderEntry(8));
        QVERIFY2(quennet.isRunning(), qPrintable(quennet.errorOutput()));
    }

    void ordersAreDeliveredByEmailAndFtp()
    {
        prepareOrders();
        if (QTest::currentTestFailed())
            return;
        const QString ftpRoot = m_env->file(QStringLiteral("ftp"));
        const QString spool = m_env->file(QStringLiteral("spool"));
        // The folder orders must exist on the FTP server, because FTPPath names it and the upload
        // changes into it.
        QVERIFY(QDir().mkpath(ftpRoot + QStringLiteral("/orders")) && QDir().mkpath(spool));
        LoopbackServer ftp(QStringLiteral("ftp_server.py"),
                           {"--port", QString::number(LoopbackServer::unusedPort()), "--root", ftpRoot, "--user",
                            "uploader", "--password", ftpPassword()});
        LoopbackServer smtp(QStringLiteral("smtp_server.py"),
                            {"--port", QString::number(LoopbackServer::unusedPort()), "--spool", spool, "--user",
                             "sales", "--password", mailPassword()});
        QVERIFY2(ftp.ok() && smtp.ok(), qPrintable(ftp.errorOutput() + smtp.errorOutput()));
        // The settings come after the servers have started, since the ports are known from then
        // on, and before Quennet starts.
        writeDeliverySettings(smtp.port(), ftp.port());

        RunningProgram quennet(*m_app, QStringLiteral("quennet"));
        const Installation::Run run = sync();
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));

        const QByteArray orderBytes = TestEnvironment::readFile(orderFile(42));
        QCOMPARE(orderFileLines(42), expectedOrderLines());
        const QString name = QFileInfo(orderFile(42)).fileName();
        // Compared as bytes, so a changed line break or encoding in transit would show.
        QCOMPARE(TestEnvironment::readFile(ftpRoot + QStringLiteral("/orders/") + name), orderBytes);
        const QJsonObject mail =
            QJsonDocument::fromJson(TestEnvironment::readFile(spool + QStringLiteral("/1.json"))).object();
        QCOMPARE(mail.value("subject").toString(),
                 QStringLiteral("Bin Stock Order: ") + QFileInfo(name).completeBaseName());
        // Shows that the program logged in with the configured user name before it sent the mail.
        QCOMPARE(mail.value("login").toString(), QStringLiteral("sales"));
        const QJsonObject attachment = mail.value("attachments").toArray().first().toObject();
        QCOMPARE(attachment.value("filename").toString(), name);
        // The spool file keeps the attachment as base64; decoded, it must equal the order file
        // byte for byte.
        QCOMPARE(QByteArray::fromBase64(attachment.value("bytes").toString().toLatin1()), orderBytes);

        QStringList entry = completeOrderEntry(42);
        // Each insert goes just before the end marker, so the lines keep the order in which they
        // are inserted here. The entry grows from 9 to 13 lines, and none of them mentions the
        // successful FTP upload.
        entry.insert(entry.size() - 1, QStringLiteral("Connecting to 127.0.0.1:%1").arg(smtp.port()));
        entry.insert(entry.size() - 1,
                     QStringLiteral("The server 127.0.0.1:%1 offered no TLS: the password goes unencrypted, as "
                                    "AllowPlainLogin allows")
                         .arg(smtp.port()));
        entry.insert(entry.size() - 1, QStringLiteral("Sending"));
        entry.insert(entry.size() - 1, QStringLiteral("Email Sent Successfully"));
        QCOMPARE(logEntries(), QList<QStringList>{entry});
        QVERIFY2(quennet.isRunning(), qPrintable(quennet.errorOutput()));
        QCOMPARE(passwordLeaks(quennet), QStringList());
    }

    void failedDeliveriesAreLoggedAndTheNextHotSyncIsAnswered()
    {
        // Failed deliveries open message boxes that someone has to close, so this test needs a
        // display where answerBoxes() can find them.
        VirtualDisplay display;
        QVERIFY2(display.ok(), "Xvfb did not start");
        prepareOrders();
        if (QTest::currentTestFailed())
            return;
        // Nothing listens on these two ports, so both deliveries fail at the connection.
        const int smtpPort = LoopbackServer::unusedPort();
        const int ftpPort = LoopbackServer::unusedPort();
        writeDeliverySettings(smtpPort, ftpPort);
        RunningProgram quennet(*m_app, QStringLiteral("quennet"), display.onDisplay(QProcessEnvironment()));

        auto syncAnsweringBoxes = [&] { return syncAnswering(display); };

        // The exit code is 0: a delivery that fails does not make the HotSync fail.
        QCOMPARE(syncAnsweringBoxes(), std::pair(0, 2)); // "Email Failed!" and "FTP Failed!"
        QCOMPARE(outPathFiles(), QStringList{QFileInfo(orderFile(42)).fileName()});
        QCOMPARE(orderFileLines(42), expectedOrderLines());
        const QStringList entry = logEntries().value(0);
        QCOMPARE(entry.mid(0, 8), completeOrderEntry(42).mid(0, 8)); // up to "Email Order"
        // Eight lines up to "Email Order", then the connection, the e-mail's failure, the FTP
        // failure and the end marker make 12.
        QCOMPARE(entry.size(), 12);
        QCOMPARE(entry.at(8), QStringLiteral("Connecting to 127.0.0.1:%1").arg(smtpPort));
        // Just the start is compared, because the reason after it is worded by the system or the
        // network library.
        QVERIFY2(
            entry.at(9).startsWith(
                QStringLiteral("Sending the e-mail to import@example.com through 127.0.0.1:%1 failed: ").arg(smtpPort)),
            qPrintable(entry.at(9)));
        QVERIFY2(entry.at(10).startsWith(QStringLiteral("FTP Failed: CD orders on 127.0.0.1:%1: ").arg(ftpPort)),
                 qPrintable(entry.at(10)));
        QCOMPARE(entry.at(11), QStringLiteral("*****End Sync******"));

        // The program is still there for the next HotSync, which delivers under the next number.
        const Installation::Run order = m_app->handheld({"order", m_device, "C1", "P-100", "2"});
        QVERIFY2(order.exitCode == 0, qPrintable(order.describe()));
        // The new order's file fails to be delivered in the same two ways, which again gives two
        // boxes. The later retry of file 42 runs after this and is checked through the log.
        QCOMPARE(syncAnsweringBoxes(), std::pair(0, 2));
        QVERIFY(QFileInfo::exists(orderFile(43)));
        // Then the first file is tried again, in an entry of its own, and still waits.
        QTRY_COMPARE_WITH_TIMEOUT(entryCount(), 3, 15000);
        // Index 2 is the third entry, after those of the two HotSyncs.
        const QStringList retry = logEntries().value(2);
        QCOMPARE(retry.value(2), "Sending Waiting Order File: " + orderFile(42));
        // The last line is the end marker, so the outcome is the one before it.
        QCOMPARE(retry.value(retry.size() - 2), "Still waiting to be sent: " + orderFile(42));
        QVERIFY2(quennet.isRunning(), qPrintable(quennet.errorOutput()));
        QCOMPARE(passwordLeaks(quennet), QStringList());
    }

    void everyOrderLineReachesOneOrderFileOnce_data()
    {
        // A row names the fault and the transfer it hits, then what the broken HotSync must leave
        // and what the next one must log. Both line lists start after an entry's first three lines
        // and stop before the end marker.
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("transfer");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("lastLines");
        QTest::addColumn<bool>("fileWritten");
        QTest::addColumn<bool>("ordersStay");
        QTest::addColumn<bool>("moreOrders");
        QTest::addColumn<QStringList>("nextLines");

        const QString customersOk = QStringLiteral("Transfer of Customer Table: Successful");
        const QString ordersOk = QStringLiteral("Transfer of Order Table: Successful");
        const QString built = QStringLiteral("BuildOrderList2(): Successful");
        const QString uploaded = QStringLiteral("Upload of Order: Successful");
        const QString email = QStringLiteral("Email Order");
        // Three is the number of lines entered by prepareOrders(), all of which are in file 42 by
        // then.
        const QString leftOut = QStringLiteral("Order lines already in an earlier order file, left out: 3");
        const QStringList complete{customersOk, ordersOk, built, uploaded, email};
        // The steps follow the transfers. A fault in 1 or 2 comes before an order file exists, so
        // the orders stay on the device. After 3 they are in both places. After 4 the device is
        // already cleared, and the next HotSync is an ordinary one.
        const struct
        {
            int transfer;
            QStringList lastLines;
            bool fileWritten;
            bool ordersStay;
            bool moreOrders;
            QStringList nextLines;
        } steps[] = {
            {1, {"Transfer of Customer Table: Failed"}, false, true, true, complete},
            {2, {customersOk, "Transfer of Order Table: Failed"}, false, true, true, complete},
            // The order file is written, the handheld keeps its lines: they must not come again.
            {3,
             {customersOk, ordersOk, built, "Upload of Order: Failed"},
             true,
             true,
             true,
             {customersOk, ordersOk, leftOut, built, uploaded, email}},
            {3,
             {customersOk, ordersOk, built, "Upload of Order: Failed"},
             true,
             true,
             false,
             {customersOk, ordersOk, leftOut, "No new order lines: no order file written", uploaded, email}},
            {4,
             {customersOk, ordersOk, built, uploaded, "Transfer of User Table: Failed"},
             true,
             false,
             true,
             complete},
        };
        // Five steps with two kinds of fault make ten rows.
        for (const auto& step : steps) {
            // A refused transfer ends the HotSync normally; a pulled cable breaks the link.
            const char* more = step.moreOrders ? "" : ", nothing new";
            // The suffix keeps the row names apart, as transfer 3 occurs twice. A refused transfer
            // expects exit code 0.
            QTest::addRow("--fail %d%s", step.transfer, more)
                << "--fail" << step.transfer << 0 << step.lastLines << step.fileWritten << step.ordersStay
                << step.moreOrders << step.nextLines;
            // The same expectations as the row above except for exit code 1: the way a transfer
            // fails must not change what happens to the orders.
            QTest::addRow("--drop %d%s", step.transfer, more)
                << "--drop" << step.transfer << 1 << step.lastLines << step.fileWritten << step.ordersStay
                << step.moreOrders << step.nextLines;
        }
    }
    void everyOrderLineReachesOneOrderFileOnce()
    {
        QFETCH(QString, option);
        QFETCH(int, transfer);
        QFETCH(int, exitCode);
        QFETCH(QStringList, lastLines);
        QFETCH(bool, fileWritten);
        QFETCH(bool, ordersStay);
        QFETCH(bool, moreOrders);
        QFETCH(QStringList, nextLines);

        prepareOrders();
        if (QTest::currentTestFailed())
            return;
        // Kept to compare the device's order table row for row after the fault.
        const QStringList entered = deviceRows(QStringLiteral("ORDER"));
        RunningProgram quennet(*m_app, QStringLiteral("quennet"));

        const Installation::Run broken = sync({option, QString::number(transfer)});
        QVERIFY2(broken.exitCode == exitCode, qPrintable(broken.describe()));
        // After a broken link the program still writes the entry, in its own time.
        QTRY_COMPARE_WITH_TIMEOUT(entryCount(), 1, 10000);
        const QStringList entry = logEntries().value(0);
        // The file name with number 42 is logged before the transfers, so it is there even when
        // the file is not written in the end.
        QCOMPARE(entry.mid(0, 3), completeOrderEntry(42).mid(0, 3));
        QCOMPARE(entry.mid(3), lastLines + QStringList{"*****End Sync******"});
        // Nothing lost: the orders are in a complete order file, or still on the handheld, or both.
        QCOMPARE(outPathFiles(), fileWritten ? QStringList{QFileInfo(orderFile(42)).fileName()} : QStringList());
        // Where the orders stay they must be the rows as entered, not merely the same number of
        // them.
        QCOMPARE(deviceRows(QStringLiteral("ORDER")), ordersStay ? entered : QStringList());

        // The salesperson goes on working, and the next HotSync runs through.
        QStringList expectedLines = expectedOrderLines();
        // Without a new order the next HotSync meets just lines it has already written, and must
        // write no file for them.
        if (moreOrders) {
            const Installation::Run order = m_app->handheld({"order", m_device, "C2", "P-200", "2"});
            QVERIFY2(order.exitCode == 0, qPrintable(order.describe()));
            // The line is built like those of expectedOrderLines(). The number PO-1002 is the one
            // prepareOrders() gave C2, still on the device after the fault.
            expectedLines.append("PO-1002\tC2\tP-200\t\t2\t\t\t\tBIN-5\t\t" + today() + "\t\t\t");
        }
        const Installation::Run next = sync();
        QVERIFY2(next.exitCode == 0, qPrintable(next.describe()));
        QCOMPARE(entryCount(), 2);
        QCOMPARE(logEntries().value(1).mid(3), nextLines + QStringList{"*****End Sync******"});
        // The index is 43 in every row, also where file 42 was not written or where the second
        // HotSync had nothing to write: a HotSync takes a number even if no file comes of it.
        QCOMPARE(storedFileIndex(), QStringLiteral("43"));
        QCOMPARE(deviceRows(QStringLiteral("ORDER")), QStringList());

        // Every order line in exactly one order file, byte for byte.
        expectedLines.sort();
        // A lost line would be missing here and a repeated one would be there twice. Both sides
        // are sorted because the lines may be spread over one file or two.
        QCOMPARE(allOrderFileLines(), expectedLines);
        QVERIFY2(quennet.isRunning(), qPrintable(quennet.errorOutput()));
    }

    void waitingOrderFilesReachEveryServerOnceWhenItIsBack()
    {
        VirtualDisplay display;
        QVERIFY2(display.ok(), "Xvfb did not start");
        prepareOrders();
        if (QTest::currentTestFailed())
            return;
        const QString ftpRoot = m_env->file(QStringLiteral("ftp"));
        const QString spool = m_env->file(QStringLiteral("spool"));
        QVERIFY(QDir().mkpath(ftpRoot + QStringLiteral("/orders")) && QDir().mkpath(spool));
        // The ports are fixed before any server runs, because the settings must name them now. The
        // servers are started on the same ports later.
        const int smtpPort = LoopbackServer::unusedPort();
        const int ftpPort = LoopbackServer::unusedPort();
        writeDeliverySettings(smtpPort, ftpPort);
        QStringList expectedLines = expectedOrderLines();
        {
            // Both servers down: file 42 waits.
            RunningProgram quennet(*m_app, QStringLiteral("quennet"), display.onDisplay(QProcessEnvironment()));
            // Leaving the block ends this program with file 42 unsent, so what waits has to be
            // found again by a newly started one.
            QCOMPARE(syncAnswering(display), std::pair(0, 2));
        }
        {
            // A new line, and the program dies right after file 43 took its name, before the
            // table went back and before any delivery.
            QCOMPARE(m_app->handheld({"order", m_device, "C2", "P-200", "2"}).exitCode, 0);
            expectedLines.append("PO-1002\tC2\tP-200\t\t2\t\t\t\tBIN-5\t\t" + today() + "\t\t\t");
            QProcessEnvironment crash = display.onDisplay(QProcessEnvironment());
            // The program reads this variable and exits after the step with that number.
            crash.insert(QStringLiteral("QUENNET_TEST_EXIT_AFTER_STEP"),
                         QString::number(4)); // the order file published
            RunningProgram quennet(*m_app, QStringLiteral("quennet"), crash);
            // Just the exit code is compared: the number of boxes answered before the program died
            // does not matter.
            QCOMPARE(syncAnswering(display).first, 1); // the link broke
            QTRY_VERIFY(!quennet.isRunning());
            // The file must already have its final name, since that is the state in which the next
            // program finds it.
            QVERIFY(QFileInfo::exists(orderFile(43)));
        }

        // The servers are back; the program starts again and sends what waits, each file once.
        LoopbackServer ftp(QStringLiteral("ftp_server.py"), {"--port", QString::number(ftpPort), "--root", ftpRoot,
                                                             "--user", "uploader", "--password", ftpPassword()});
        LoopbackServer smtp(QStringLiteral("smtp_server.py"), {"--port", QString::number(smtpPort), "--spool", spool,
                                                               "--user", "sales", "--password", mailPassword()});
        QVERIFY2(ftp.ok() && smtp.ok(), qPrintable(ftp.errorOutput() + smtp.errorOutput()));
        RunningProgram quennet(*m_app, QStringLiteral("quennet"), display.onDisplay(QProcessEnvironment()));
        // Counts the mails received, one JSON file each. Files 42 and 43 make two, and this must
        // happen without a further HotSync.
        auto mailed = [&] { return QDir(spool).entryList({QStringLiteral("*.json")}).size(); };
        QTRY_COMPARE_WITH_TIMEOUT(mailed(), 2, 20000);
        // The handheld still holds file 43's lines: the next HotSync leaves them out, and a new
        // line makes file 44, delivered at once.
        QCOMPARE(m_app->handheld({"order", m_device, "C1", "P-200", "7"}).exitCode, 0);
        expectedLines.append("PO-1001\tC1\tP-200\t\t7\t\t\t\tBIN-5\t\t" + today() + "\t\t\t");
        // With both servers reachable no delivery fails, so no box is answered.
        QCOMPARE(syncAnswering(display), std::pair(0, 0));
        QCOMPARE(deviceRows(QStringLiteral("ORDER")), QStringList());
        // Mail and FTP are polled separately, because one delivery may be finished before the
        // other.
        QTRY_COMPARE_WITH_TIMEOUT(mailed(), 3, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(QDir(ftpRoot + QStringLiteral("/orders")).entryList(QDir::Files).size(), 3, 20000);

        // Every order line in exactly one order file; every file once on each server, byte for byte.
        QStringList delivered;
        QSet<QString> messageIds;
        for (int index : {42, 43, 44}) {
            delivered += orderFileLines(index);
            const QString name = QFileInfo(orderFile(index)).fileName();
            const QByteArray bytes = TestEnvironment::readFile(orderFile(index));
            QCOMPARE(TestEnvironment::readFile(ftpRoot + QStringLiteral("/orders/") + name), bytes);
            int copies = 0;
            // The spool numbers its files from 1. Mails are matched by the attachment's name, so
            // the test does not depend on the order in which the waiting files were sent.
            for (int n = 1; n <= mailed(); ++n) {
                const QJsonObject mail =
                    QJsonDocument::fromJson(TestEnvironment::readFile(spool + QStringLiteral("/%1.json").arg(n)))
                        .object();
                const QJsonObject attachment = mail.value("attachments").toArray().first().toObject();
                if (attachment.value("filename").toString() != name)
                    continue;
                ++copies;
                QCOMPARE(QByteArray::fromBase64(attachment.value("bytes").toString().toLatin1()), bytes);
                QCOMPARE(mail.value("subject").toString(), "Bin Stock Order: " + QFileInfo(name).completeBaseName());
                messageIds.insert(mail.value("message_id").toString());
            }
            // Neither lost nor sent twice; a second copy after the restart would count 2.
            QCOMPARE(copies, 1);
        }
        // Three different message IDs, one for each order file.
        QCOMPARE(messageIds.size(), 3);
        // Hidden files are counted too, so a partial upload left on the server would show as a
        // fourth.
        QCOMPARE(QDir(ftpRoot + QStringLiteral("/orders")).entryList(QDir::Files | QDir::Hidden).size(), 3);
        delivered.sort();
        expectedLines.sort();
        // File 43's lines were still on the device when file 44 was made; had they been written
        // again, this list would be longer than expected.
        QCOMPARE(delivered, expectedLines);
        QCOMPARE(outPathFiles().size(), 3);
        QVERIFY2(quennet.isRunning(), qPrintable(quennet.errorOutput()));
    }

    void twoHandheldsWithFaultsOnOne()
    {
        prepareOrders();
        if (QTest::currentTestFailed())
            return;
        // A second handheld with the same customers and its own salesperson.
        const QString deviceA = m_device;
        const QString deviceB = m_env->file(QStringLiteral("deviceB"));
        QVERIFY(QDir().mkpath(deviceB));
        // Copied after prepareOrders(), so the second handheld holds the same orders, line for
        // line.
        for (const QString& table : QDir(deviceA).entryList({QStringLiteral("*.mdb")}, QDir::Files))
            QVERIFY(QFile::copy(deviceA + QLatin1Char('/') + table, deviceB + QLatin1Char('/') + table));
        {
            // The inner block closes the table before a HotSync uses the file.
            TableFile user;
            QVERIFY(user.open(deviceB + QStringLiteral("/USERINFO.mdb")));
            // The user name is what sets the two handhelds apart, since their order lines are
            // identical.
            QVERIFY(user.execute(QStringLiteral("UPDATE SFTable SET U_USERNAME = 'Bo Seller'")));
        }
        // The same three lines are expected twice, once for each handheld. Quennet must not take
        // B's lines for those it has already written for A.
        QStringList expectedLines = expectedOrderLines() + expectedOrderLines();
        RunningProgram quennet(*m_app, QStringLiteral("quennet"));

        // A's table sent back is refused; B syncs cleanly; A once more, then cleanly.
        QCOMPARE(sync({QStringLiteral("--fail"), QStringLiteral("3")}).exitCode, 0);
        // From here on the helpers work on the second handheld. Its HotSync falls between A's
        // fault and A's next attempt, so what is remembered about A must survive it.
        m_device = deviceB;
        QCOMPARE(sync().exitCode, 0);
        QCOMPARE(deviceRows(QStringLiteral("ORDER")), QStringList());
        m_device = deviceA;
        QCOMPARE(m_app->handheld({"order", m_device, "C2", "P-200", "2"}).exitCode, 0);
        expectedLines.append("PO-1002\tC2\tP-200\t\t2\t\t\t\tBIN-5\t\t" + today() + "\t\t\t");
        // A's first three lines are left out and the new one goes into a file, but the link breaks
        // as the table goes back. All four lines are still on A for the HotSync after this.
        QCOMPARE(sync({QStringLiteral("--drop"), QStringLiteral("3")}).exitCode, 1);
        QTRY_COMPARE_WITH_TIMEOUT(entryCount(), 3, 10000);
        // The device is emptied at last, with nothing new to write.
        QCOMPARE(sync().exitCode, 0);
        QCOMPARE(deviceRows(QStringLiteral("ORDER")), QStringList());

        expectedLines.sort();
        // Three lines from A, three from B and A's later one make seven in all the files together.
        QCOMPARE(allOrderFileLines(), expectedLines);
        QVERIFY2(quennet.isRunning(), qPrintable(quennet.errorOutput()));
    }

    void helpAndVersionAnswerWithoutAWindow_data()
    {
        // The last column is how the output must begin: the full line for a version, the usage
        // line for a help text that goes on after it.
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("expected");
        QTest::newRow("quennet --version") << "quennet"
                                           << "--version"
                                           << "quennet 6.2.22\n";
        QTest::newRow("pellory -v") << "pellory"
                                    << "-v"
                                    << "pellory 6.2.29\n";
        QTest::newRow("quennet --help") << "quennet"
                                        << "--help"
                                        << "Usage: quennet [options]\n";
        QTest::newRow("pellory -h") << "pellory"
                                    << "-h"
                                    << "Usage: pellory [options]\n";
    }
    void helpAndVersionAnswerWithoutAWindow()
    {
        QFETCH(QString, program);
        QFETCH(QString, option);
        QFETCH(QString, expected);
        // No display of any kind: a program that tried to open a window would fail.
        QProcessEnvironment environment = m_app->environment();
        // The installation's environment may name a platform that needs no display, so this goes
        // too, along with both display variables.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(m_app->file(program), {option});
        // A program that stayed open in place of answering would run into this limit of 10
        // seconds.
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
        QVERIFY2(out.startsWith(expected), qPrintable(out));
        // The letter h occurs in --help and -h but not in --version or -v, so this picks the two
        // help rows.
        if (option.contains(QLatin1Char('h'))) {
            QVERIFY2(out.contains(QStringLiteral("-v, --version")), qPrintable(out));
            // Qt's own command line parser offers --help-all with its standard help option; the
            // help text must not list it.
            QVERIFY2(!out.contains(QStringLiteral("--help-all")), qPrintable(out));
        }
    }
};

// The test itself needs no graphical application: the windows belong to the programs it starts.
QTEST_GUILESS_MAIN(TestEndToEnd)
#include "test_end_to_end.moc"
