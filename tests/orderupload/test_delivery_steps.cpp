#include "FakeDelivery.h"
#include "FixedClock.h"
#include "FtpLocation.h"
#include "MailHeaders.h"
#include "OrderDeliverySteps.h"
#include "SyncLog.h"
#include "TestEnvironment.h"
#include "UploadSettings.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

namespace {

// One HotSync's delivery: an order file in a folder with a blank in its name, the entry it
// reports into and the status line.
struct Delivery
{
    TestEnvironment env;
    FixedClock clock;
    SyncLog log{env.path(), clock};
    StatusRecorder view;
    UploadSettings settings;
    QString orderFile = env.file(QStringLiteral("Order Files/sales1-7.txt"));

    Delivery()
    {
        TestEnvironment::writeFile(orderFile, "PO-1\tC1\r\n");
        settings.g_sEmailFrom = QStringLiteral("orders@example.com");
        settings.g_sEmailTo = QStringLiteral("import@example.com");
        settings.g_sSmtpServer = QStringLiteral("mail.example.com");
        settings.g_sPop3Server = QStringLiteral("pop.example.com");
        settings.g_sEmailUserName = QStringLiteral("sales");
        settings.g_sEmailPassword = QStringLiteral("mail-secret");
        settings.g_iSmtpPort = QStringLiteral("587");
        settings.g_sFTPURL = QStringLiteral("ftp://ftp.example.com");
        settings.g_sFTPPath = QStringLiteral("in box");
        settings.g_sFTPUserName = QStringLiteral("uploader");
        settings.g_sFTPPassword = QStringLiteral("ftp-secret");
        settings.g_iPort = QStringLiteral("21");
    }
    OrderDelivery request() { return OrderDelivery{orderFile, QString(), settings, log, view}; }
    QStringList lines() const { return log.entry().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts); }
};

QString decodedWords(const QByteArray& header)
{
    QString text;
    static const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?="));
    for (const QRegularExpressionMatch& match : word.globalMatch(QString::fromLatin1(header)))
        text += QString::fromUtf8(QByteArray::fromBase64(match.captured(1).toLatin1()));
    return text;
}

} // namespace

class TestDeliverySteps : public QObject
{
    Q_OBJECT

private slots:
    void ftpLocationReadsWhatUsersType_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("port");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("directoryUrl");

        QTest::newRow("ftp://host") << "ftp://host" << 21 << QStringList{"orders"} << "host:21"
                                    << "ftp://host:21/orders/";
        QTest::newRow("bare host") << "host" << 21 << QStringList{""} << "host:21"
                                   << "ftp://host:21/";
        QTest::newRow("host:port wins over the setting") << "host:2121" << 21 << QStringList{""} << "host:2121"
                                                         << "ftp://host:2121/";
        QTest::newRow("port setting") << "Ftp.Example.COM" << 2121 << QStringList{} << "ftp.example.com:2121"
                                      << "ftp://ftp.example.com:2121/";
        QTest::newRow("folder in the URL, CD below it") << "ftp://host/base" << 21 << QStringList{"in box"} << "host:21"
                                                        << "ftp://host:21/base/in%20box/";
        QTest::newRow("absolute CD") << "ftp://host/base" << 21 << QStringList{"/srv/orders/"} << "host:21"
                                     << "ftp://host:21/%2F/srv/orders/";
        QTest::newRow("escaped slash in the URL") << "ftp://host/%2Fsrv" << 21 << QStringList{} << "host:21"
                                                  << "ftp://host:21/%2F/srv/";
        QTest::newRow("characters a URL would misread") << "host" << 21 << QStringList{"a#b?c%d", "e;f"} << "host:21"
                                                        << "ftp://host:21/a%23b%3Fc%25d/e%3Bf/";
        QTest::newRow("ftps asks for TLS on 21") << "ftps://host" << 21 << QStringList{} << "host:21"
                                                 << "ftp://host:21/";
        QTest::newRow("ftps on 990 is TLS from the start") << "ftps://host:990" << 21 << QStringList{} << "host:990"
                                                           << "ftps://host:990/";
        QTest::newRow("sftp below the home folder") << "sftp://host" << 21 << QStringList{"orders"} << "host:22"
                                                    << "sftp://host:22/~/orders/";
        QTest::newRow("sftp absolute") << "sftp://host/srv/in" << 2222 << QStringList{} << "host:2222"
                                       << "sftp://host:2222/srv/in/";
        QTest::newRow("credentials in the URL are not shown")
            << "ftp://user:secret@host" << 21 << QStringList{} << "host:21"
            << "ftp://host:21/";
        QTest::newRow("IPv6") << "ftp://[::1]:2121" << 21 << QStringList{} << "[::1]:2121"
                              << "ftp://[::1]:2121/";
    }
    void ftpLocationReadsWhatUsersType()
    {
        QFETCH(QString, url);
        QFETCH(int, port);
        QFETCH(QStringList, folders);
        QFETCH(QString, server);
        QFETCH(QString, directoryUrl);
        QString error;
        std::optional<FtpLocation> location = FtpLocation::parse(url, port, &error);
        QVERIFY2(location, qPrintable(error));
        for (const QString& folder : folders)
            location->changeDirectory(folder);
        QCOMPARE(location->server(), server);
        QCOMPARE(location->directoryUrl(), directoryUrl);
        QCOMPARE(location->fileUrl(QStringLiteral("sales 1-7.txt")), directoryUrl + QStringLiteral("sales%201-7.txt"));
    }

    void ftpLocationRefusesWhatCannotBeUsed_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("port");
        QTest::newRow("empty") << "" << 21;
        QTest::newRow("no host") << "ftp://" << 21;
        QTest::newRow("another protocol") << "http://host" << 21;
        QTest::newRow("port 0") << "host" << 0;
        QTest::newRow("negative port") << "host" << -5;
    }
    void ftpLocationRefusesWhatCannotBeUsed()
    {
        QFETCH(QString, url);
        QFETCH(int, port);
        QString error;
        QVERIFY(!FtpLocation::parse(url, port, &error));
        QVERIFY(!error.isEmpty());
    }

    void putArgumentsSurviveBlanksAndQuotes()
    {
        for (const QString& path :
             {QStringLiteral("/srv/Order Files/sales1-7.txt"), QStringLiteral("/srv/say \"hi\"/x.txt"),
              QStringLiteral("C:\\back\\slash"), QStringLiteral("plain.txt"), QString()}) {
            const QString line = FtpClient::quoted(path) + QLatin1Char(' ') + FtpClient::quoted(QStringLiteral("a b"));
            QCOMPARE(FtpClient::arguments(line), std::optional<QStringList>({path, QStringLiteral("a b")}));
        }
        QCOMPARE(FtpClient::quoted(QStringLiteral("plain.txt")), QStringLiteral("plain.txt"));
        QCOMPARE(FtpClient::arguments(QStringLiteral("\"open")), std::nullopt);
    }

    void mailHeadersEncodeWhatIsNotAscii()
    {
        QCOMPARE(MailHeaders::text(QStringLiteral("Bin Stock Order: jsmith-12")),
                 QByteArray("Bin Stock Order: jsmith-12"));
        const QString accented = QStringLiteral("Bin Stock Order: jos\u00e9-12");
        const QByteArray encoded = MailHeaders::text(accented);
        QVERIFY(encoded.startsWith("=?UTF-8?B?"));
        QCOMPARE(decodedWords(encoded), accented);
        // Long text: several words, none longer than 75 characters, no character cut in two.
        const QString longText = QString(40, QChar(0x00e9)) + QString(20, QChar(0x4e2d));
        const QByteArray folded = MailHeaders::text(longText);
        for (const QByteArray& line : folded.split('\n'))
            QVERIFY2(line.trimmed().size() <= 75, line.constData());
        QCOMPARE(decodedWords(folded), longText);
        // A line break smuggled into a header becomes encoded text, never a header of its own.
        QVERIFY(!MailHeaders::text(QStringLiteral("x\r\nBcc: someone@example.com")).contains("\r\nBcc"));

        QCOMPARE(MailHeaders::mailbox(QStringLiteral("Ambrane Bin Stocking"), QStringLiteral("a@b.example")),
                 QByteArray("Ambrane Bin Stocking <a@b.example>"));
        QCOMPARE(MailHeaders::phrase(QStringLiteral("Smith, J. \"Jo\"")), QByteArray("\"Smith, J. \\\"Jo\\\"\""));
        QCOMPARE(decodedWords(MailHeaders::phrase(QStringLiteral("Jos\u00e9"))), QStringLiteral("Jos\u00e9"));
    }

    void mailAddressesAndDates()
    {
        QCOMPARE(MailHeaders::address(QStringLiteral(" orders@example.com ")), QStringLiteral("orders@example.com"));
        QCOMPARE(MailHeaders::address(QStringLiteral("Orders Desk <orders@example.com>")),
                 QStringLiteral("orders@example.com"));
        QCOMPARE(MailHeaders::address(QStringLiteral("orders@example.com\r\nRCPT TO:<x@y>")), QString());
        QCOMPARE(MailHeaders::address(QStringLiteral("not an address")), QString());
        QCOMPARE(MailHeaders::address(QString()), QString());

        const QDateTime when(QDate(2026, 3, 14), QTime(9, 26, 53), QTimeZone(-(3 * 3600 + 1800)));
        QCOMPARE(MailHeaders::date(when), QByteArray("Sat, 14 Mar 2026 09:26:53 -0330"));
        QVERIFY(MailHeaders::messageId(QStringLiteral("orders@example.com")).endsWith("@example.com>"));
        QVERIFY(MailHeaders::messageId(QStringLiteral("orders@example.com")) !=
                MailHeaders::messageId(QStringLiteral("orders@example.com")));
    }

    void emailGivesTheValuesAndLogsTheCallbacksInOrder()
    {
        Delivery d;
        d.settings.g_iPopMailActive = 1;
        FakeMailSender sender;
        QVERIFY(OrderEmailer(sender).emailOrder(d.request()));
        QCOMPARE(sender.sent.size(), 1);
        const MailProperties& p = sender.sent.first();
        QCOMPARE(p.attachmentPath, d.orderFile);
        QCOMPARE(p.from, QStringLiteral("orders@example.com"));
        QCOMPARE(p.recipient, QStringLiteral("import@example.com"));
        QCOMPARE(p.displayName, QStringLiteral("Ambrane Bin Stocking"));
        QCOMPARE(p.subject, QStringLiteral("Bin Stock Order: sales1-7"));
        QCOMPARE(p.body, QStringLiteral("This Email was generated from Dovetrel Bin Stocking System\r\n"
                                        "Please save the attached file to the import folder on your server."));
        QCOMPARE(p.smtpHost, QStringLiteral("mail.example.com"));
        QCOMPARE(p.pop3Host, QStringLiteral("pop.example.com"));
        QCOMPARE(p.userName, QStringLiteral("sales"));
        QCOMPARE(p.password, QStringLiteral("mail-secret"));
        QCOMPARE(p.smtpPort, 587);
        QVERIFY(p.logInBeforeSending);
        const QStringList expected{"Connecting to mail.example.com:25", "Sending", "Email Sent Successfully"};
        QCOMPARE(d.lines(), expected);
        QCOMPARE(d.view.statuses, expected);
    }

    void serverValuesGivenEarlierStay()
    {
        Delivery d;
        FakeMailSender sender;
        // Nothing given yet: the sender's own defaults, the local mail system without log-in.
        QVERIFY(OrderEmailer(sender).emailOrder(d.request()));
        QCOMPARE(sender.sent.at(0).smtpHost, QString());
        QCOMPARE(sender.sent.at(0).smtpPort, 25);
        QVERIFY(!sender.sent.at(0).logInBeforeSending);

        d.settings.g_iPopMailActive = 1;
        QVERIFY(OrderEmailer(sender).emailOrder(d.request()));
        d.settings.g_iPopMailActive = 0;
        d.settings.g_sSmtpServer = QStringLiteral("other.example.com");
        d.settings.g_sEmailPassword = QStringLiteral("changed");
        d.settings.g_sEmailTo = QStringLiteral("new@example.com");
        QVERIFY(OrderEmailer(sender).emailOrder(d.request()));
        const MailProperties& third = sender.sent.at(2);
        QCOMPARE(third.smtpHost, QStringLiteral("mail.example.com"));
        QCOMPARE(third.password, QStringLiteral("mail-secret"));
        QCOMPARE(third.smtpPort, 587);
        QVERIFY(third.logInBeforeSending);
        QCOMPARE(third.recipient, QStringLiteral("new@example.com"));
    }

    void aFailedSendIsLoggedAndTheStatusLineKeepsTheLastStatus()
    {
        Delivery d;
        FakeMailSender sender;
        sender.failure = QStringLiteral("Sending the e-mail failed: refused");
        QVERIFY(!OrderEmailer(sender).emailOrder(d.request()));
        QCOMPARE(d.lines(),
                 (QStringList{"Connecting to mail.example.com:25", "Sending", "Sending the e-mail failed: refused"}));
        QCOMPARE(d.view.statuses.last(), QStringLiteral("Sending"));
    }

    void anSmtpPortThatIsNoNumberFailsWithoutSending()
    {
        Delivery d;
        d.settings.g_iPopMailActive = 1;
        d.settings.g_iSmtpPort = QStringLiteral("smtp");
        FakeMailSender sender;
        QVERIFY(!OrderEmailer(sender).emailOrder(d.request()));
        QVERIFY(sender.sent.isEmpty());
        QCOMPARE(d.lines(), QStringList{"Sending the e-mail failed: the SMTP port setting \"smtp\" is not a number"});
    }

    void ftpRunsTheThreeCommandsWithTheSettings()
    {
        Delivery d;
        FakeFtpClient client;
        QVERIFY(OrderFtpUploader(client).ftpOrder(d.request()));
        QCOMPARE(client.texts(), (QStringList{"CD in box", "Put \"" + d.orderFile + "\" sales1-7.txt", "CLOSE"}));
        for (const FakeFtpClient::Command& command : client.commands) {
            QCOMPARE(command.url, QStringLiteral("ftp://ftp.example.com"));
            QCOMPARE(command.userName, QStringLiteral("uploader"));
            QCOMPARE(command.password, QStringLiteral("ftp-secret"));
            QCOMPARE(command.port, qint16(21));
        }
        QCOMPARE(client.cancels, 2);
        QCOMPARE(d.log.entry(), QString()); // a delivery that arrived adds nothing
    }

    void anEmptyFolderSettingIsStillACdCommand()
    {
        Delivery d;
        d.settings.g_sFTPPath.clear();
        FakeFtpClient client;
        QVERIFY(OrderFtpUploader(client).ftpOrder(d.request()));
        QCOMPARE(client.texts().first(), QStringLiteral("CD "));
    }

    void ftpFailuresAreOneLineAndNeverAPutAfterAFailedCd_data()
    {
        QTest::addColumn<QString>("failingVerb");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QStringList>("commands");
        QTest::newRow("CD fails") << "CD" << false << QStringList{"CD", "CLOSE"};
        QTest::newRow("CD cannot start") << "CD" << true << QStringList{"CLOSE"};
        QTest::newRow("Put fails") << "Put" << false << QStringList{"CD", "Put", "CLOSE"};
    }
    void ftpFailuresAreOneLineAndNeverAPutAfterAFailedCd()
    {
        QFETCH(QString, failingVerb);
        QFETCH(bool, refused);
        QFETCH(QStringList, commands);
        Delivery d;
        FakeFtpClient client;
        (refused ? client.refusals : client.failures)
            .insert(failingVerb, QStringLiteral("%1 refused").arg(failingVerb));
        QVERIFY(!OrderFtpUploader(client).ftpOrder(d.request()));
        QStringList verbs;
        for (const QString& text : client.texts())
            verbs.append(text.section(QLatin1Char(' '), 0, 0));
        QCOMPARE(verbs, commands);
        QCOMPARE(d.lines(), QStringList{"FTP Failed: " + failingVerb + " refused"});
    }

    void ftpThatCannotStartIsOneLineAndNoConnection_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("deleteOrderFile");
        QTest::addColumn<QString>("line");
        QTest::newRow("order file missing") << "21" << true << "FTP Failed: the order file %1 is missing";
        QTest::newRow("port not a number")
            << "ftp" << false << "FTP Failed: the FTP port setting \"ftp\" is not a number from 1 to 32767";
        QTest::newRow("port above 16 bits")
            << "40000" << false << "FTP Failed: the FTP port setting \"40000\" is not a number from 1 to 32767";
        QTest::newRow("port zero") << "0" << false
                                   << "FTP Failed: the FTP port setting \"0\" is not a number from 1 to 32767";
    }
    void ftpThatCannotStartIsOneLineAndNoConnection()
    {
        QFETCH(QString, port);
        QFETCH(bool, deleteOrderFile);
        QFETCH(QString, line);
        Delivery d;
        d.settings.g_iPort = port;
        if (deleteOrderFile)
            QVERIFY(QFile::remove(d.orderFile));
        FakeFtpClient client;
        QVERIFY(!OrderFtpUploader(client).ftpOrder(d.request()));
        QVERIFY(client.commands.isEmpty());
        QCOMPARE(d.lines(), QStringList{line.contains(QStringLiteral("%1")) ? line.arg(d.orderFile) : line});
    }
};

QTEST_GUILESS_MAIN(TestDeliverySteps)
#include "test_delivery_steps.moc"
