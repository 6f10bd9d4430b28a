/*
 * Sends order mails through the real sender to an SMTP server on the loopback address and checks
 * both ends: the message files the server leaves in its spool folder, and the lines that reach the
 * log and the view. The tests share one fixture that holds settings, log and sender. A test that
 * needs the server starts it before sending, because starting it puts the port into the settings,
 * and then adjusts log-in, TLS or POP3. Where a send has to fail, the last log line must name the
 * failed step and its reason.
 */
#include "CurlMailSender.h"
#include "FakeDelivery.h"
#include "FixedClock.h"
#include "LoopbackServer.h"
#include "OrderDeliverySteps.h"
#include "SyncLog.h"
#include "TestEnvironment.h"
#include "UploadSettings.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {

// Keeps a send that gets no answer from holding up the run. It has to be given again whenever a
// test replaces the sender's network options.
constexpr int kShortTimeoutSeconds = 2;
const QString kUser = QStringLiteral("sales");
const QString kPassword = QStringLiteral("Mail-pass-0815");
// The last line is deliberately awkward: 0xE9 followed by "t" is not valid UTF-8, and the line
// ends in LF where the others end in CRLF. Any re-encoding or line-end conversion on the way would
// change these bytes and show up in the comparison of the attachment.
const QByteArray kOrderFile = "PO-1\tC1\tP-100\tA-77\t3\r\nPO-1\tC1\tP-200\t\t1\r\n\xe9t\xe9\n";

// The order mail of one HotSync, sent by the real mail sender to a server on 127.0.0.1 that
// keeps each message it receives in spool.
struct MailDelivery
{
    // Members are initialised in the order they are declared, so env and clock must stay above
    // log, and env above orderFile and spool, which take their paths from it.
    TestEnvironment env;
    FixedClock clock;
    SyncLog log{env.path(), clock};
    StatusRecorder view;
    UploadSettings settings;
    // First part of the order file's name; send() adds "7.txt". Set it before sending. The default
    // leads to orderFile itself.
    QString userName = QStringLiteral("sales1-");
    QString orderFile = env.file(QStringLiteral("Order Files/sales1-7.txt"));
    QString spool = env.file(QStringLiteral("spool"));
    CurlLoader curl; // where the sender's libcurl comes from
    // Must stay below curl, which the constructor fills from its argument before the sender takes
    // it.
    CurlMailSender sender{NetworkOptions::withTimeout(kShortTimeoutSeconds), nullptr, curl};

    // Prepares a complete set of mail settings except the port, which startServer() or the test
    // itself supplies. A user name is set from the start, so a test whose server wants no log-in
    // has to clear it.
    explicit MailDelivery(CurlLoader loader = &CurlLibrary::get) : curl(loader)
    {
        TestEnvironment::writeFile(orderFile, kOrderFile);
        QDir().mkpath(spool);
        settings.g_sEmailFrom = QStringLiteral("orders@example.com");
        settings.g_sEmailTo = QStringLiteral("import@example.com");
        settings.g_iPopMailActive = 1;
        settings.g_sSmtpServer = QStringLiteral("127.0.0.1");
        settings.g_sEmailUserName = kUser;
        settings.g_sEmailPassword = kPassword;
    }
    // Call it before server() or send(), as both depend on the port stored here. The caller keeps
    // the returned object for as long as it needs the server, and checks ok() before sending. The
    // extra options go after the port and the spool folder.
    std::unique_ptr<LoopbackServer> startServer(const QStringList& extra = {})
    {
        auto server = std::make_unique<LoopbackServer>(
            QStringLiteral("smtp_server.py"),
            QStringList{"--port", QString::number(LoopbackServer::unusedPort()), "--spool", spool} + extra);
        settings.g_iSmtpPort = QString::number(server->port());
        return server;
    }
    QString messageId; // empty: a new one per send
    // The subject comes from the order file's own name.
    bool send()
    {
        // With userName "sales1-" this is orderFile's own path, so nothing is copied. With another
        // name the same content is copied under that name, once, and a second send finds it there.
        // If orderFile has been removed, the copy fails and the path of a file that does not exist
        // is passed on.
        const QString named = env.file(QStringLiteral("Order Files/") + userName + QStringLiteral("7.txt"));
        if (!QFile::exists(named))
            QFile::copy(orderFile, named);
        // The OrderEmailer is new on each call but the sender is the fixture's, so network options
        // and the plain log-in permission set on it last from one send to the next.
        return OrderEmailer(sender).emailOrder(OrderDelivery{named, messageId, settings, log, view});
    }
    // Messages are numbered from 1 in the order of arrival. Content that is no JSON object gives
    // an empty object, so a missing field fails a comparison instead of stopping the program.
    QJsonObject received(int number) const
    {
        return QJsonDocument::fromJson(
                   TestEnvironment::readFile(QDir(spool).filePath(QStringLiteral("%1.json").arg(number))))
            .object();
    }
    // Counts the .json files alone, because the server's auth.log and pop3.log are looked for in
    // the same folder.
    int receivedCount() const { return int(QDir(spool).entryList({QStringLiteral("*.json")}).size()); }
    QString spoolText(const QString& name) const
    {
        return QString::fromUtf8(TestEnvironment::readFile(QDir(spool).filePath(name)));
    }
    // For an old server on a closed network; given to the settings (which the e-mail step passes
    // on) and to the sender.
    void allowPlainLogin()
    {
        settings.allowPlainLogin = true;
        sender.setAllowPlainLogin(true);
    }
    static QString plainLine(const QString& server)
    {
        return "The server " + server + " offered no TLS: the password goes unencrypted, as AllowPlainLogin allows";
    }
    // The lines end in CRLF, so without SkipEmptyParts the list would close with an empty entry
    // and last() would miss the real last line.
    QStringList lines() const { return log.entry().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts); }
    QString server() const { return QStringLiteral("127.0.0.1:") + settings.g_iSmtpPort; }
};

// A libcurl that is not there, as on a machine without the package.
const CurlLibrary* absentLibcurl(QString* error)
{
    // The loader type returns a plain pointer, hence release(). The text left in error is what the
    // send later reports as its reason.
    return CurlLibrary::open("libcurl-absent.so.4", error).release();
}

} // namespace

// The e-mail delivery against a real SMTP server on 127.0.0.1: the message as it arrives, the
// log-ins, TLS, and the callbacks' lines for success and failure.
class TestMailDelivery : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with the test of the same name and runs that test once per row.
    void theMessageAsReceived_data()
    {
        QTest::addColumn<QString>("userName");
        QTest::newRow("ASCII") << "sales1-";
        QTest::newRow("accented login name, encoded subject") << "jos\u00e9-";
    }
    void everyTryOfAFileCarriesItsOwnMessageId()
    {
        MailDelivery d;
        d.settings.g_sEmailUserName.clear();
        d.messageId = QStringLiteral("<0b5e3c1a-order@example.com>");
        const auto server = d.startServer();
        QVERIFY2(server->ok(), qPrintable(server->errorOutput()));
        // The second send is a repeat of the same delivery, and && skips it if the first one
        // failed.
        QVERIFY2(d.send() && d.send(), qPrintable(d.log.entry()));
        QCOMPARE(d.received(1).value("message_id").toString(), d.messageId);
        QCOMPARE(d.received(2).value("message_id").toString(), d.messageId);
    }

    void theMessageAsReceived()
    {
        QFETCH(QString, userName);
        MailDelivery d;
        d.userName = userName;
        d.settings.g_sEmailUserName.clear(); // this server wants no log-in
        const auto server = d.startServer();
        QVERIFY2(server->ok(), qPrintable(server->errorOutput()));
        QVERIFY2(d.send(), qPrintable(d.log.entry()));

        // No line about an unencrypted password belongs here: without a user name there is no
        // log-in.
        const QStringList expected{"Connecting to " + d.server(), "Sending", "Email Sent Successfully"};
        QCOMPARE(d.lines(), expected);
        QCOMPARE(d.view.statuses, expected);
        QCOMPARE(d.receivedCount(), 1);
        const QJsonObject mail = d.received(1);
        QCOMPARE(mail.value("mail_from").toString(), QStringLiteral("orders@example.com"));
        QCOMPARE(mail.value("rcpt_tos").toArray(), QJsonArray{"import@example.com"});
        // The subject is the file name without its extension: "sales1-7.txt" gives "Bin Stock
        // Order: sales1-7". The accented row must arrive as the same readable text once decoded.
        QCOMPARE(mail.value("subject").toString(), "Bin Stock Order: " + userName + "7");
        QCOMPARE(mail.value("from_name").toString(), QStringLiteral("Ambrane Bin Stocking"));
        QCOMPARE(mail.value("from_address").toString(), QStringLiteral("orders@example.com"));
        QCOMPARE(mail.value("to").toString(), QStringLiteral("import@example.com"));
        QVERIFY(mail.value("date_valid").toBool());
        QVERIFY(mail.value("message_id").toString().endsWith(QStringLiteral("@example.com>")));
        QCOMPARE(mail.value("content_type").toString(), QStringLiteral("multipart/mixed"));
        // Mail text travels with CRLF line ends, so they are reduced to LF before the comparison.
        QCOMPARE(mail.value("body").toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                 QStringLiteral("This Email was generated from Dovetrel Bin Stocking System\n"
                                "Please save the attached file to the import folder on your server."));
        const QJsonArray attachments = mail.value("attachments").toArray();
        QCOMPARE(attachments.size(), 1);
        const QJsonObject attachment = attachments.first().toObject();
        QCOMPARE(attachment.value("filename").toString(), userName + QStringLiteral("7.txt"));
        QCOMPARE(attachment.value("content_type").toString(), QStringLiteral("text/plain"));
        // The server reports the attachment in base64 because JSON text cannot hold the raw 0xE9
        // bytes.
        QCOMPARE(QByteArray::fromBase64(attachment.value("bytes").toString().toLatin1()), kOrderFile);
    }

    // A server without TLS, with the plain log-in allowed; with a POP3 server given, its log-in
    // comes first.
    void logIn_data()
    {
        QTest::addColumn<bool>("pop3");
        QTest::addColumn<QString>("password");
        // {pop3}, {smtp}: the servers; the last line of a failure is its beginning, with the reply.
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("reply"); // empty when the mail went out
        // Each row joins these blocks in the order the steps run. A wrong POP3 password therefore
        // ends the list before "Connecting to", as SMTP is not tried after that.
        const QStringList pop3 = {"Logging in to the POP3 server {pop3}", "{plain pop3}"};
        const QStringList smtp = {"Connecting to {smtp}", "{plain smtp}"};
        const QStringList sent = {"Sending", "Email Sent Successfully"};
        QTest::newRow("SMTP, right password") << false << kPassword << smtp + sent << "";
        QTest::newRow("SMTP, wrong password")
            << false << "wrong-pass-99" << smtp + QStringList{"SMTP log-in to {smtp} as \"sales\" failed"} << "535";
        QTest::newRow("POP3 first, right password") << true << kPassword << pop3 + smtp + sent << "";
        QTest::newRow("POP3 first, wrong password")
            << true << "wrong-pass-99" << pop3 + QStringList{"POP3 log-in to {pop3} as \"sales\" failed: "} << "-ERR";
    }
    void logIn()
    {
        QFETCH(bool, pop3);
        QFETCH(QString, password);
        QFETCH(QStringList, lines);
        QFETCH(QString, reply);
        const bool sent = reply.isEmpty();
        MailDelivery d;
        // The server speaks POP3 in every row, so an empty pop3.log in the SMTP rows shows that
        // the sender did not go there.
        const auto server = d.startServer({"--user", kUser, "--password", kPassword, "--pop3"});
        QVERIFY2(server->ok(), qPrintable(server->errorOutput()));
        const QString pop3Server = QStringLiteral("127.0.0.1:%1").arg(server->port(QStringLiteral("POP3")));
        if (pop3)
            d.settings.g_sPop3Server = pop3Server;
        d.settings.g_sEmailPassword = password;
        d.allowPlainLogin();
        QVERIFY2(d.send() == sent, qPrintable(d.log.entry()));
        QCOMPARE(d.receivedCount(), sent ? 1 : 0);
        if (sent)
            QCOMPARE(d.received(1).value("login").toString(), kUser);
        // One log-in gives one line, "ok sales" or "denied sales"; the SMTP rows expect an empty
        // text.
        QCOMPARE(d.spoolText(QStringLiteral("pop3.log")),
                 pop3 ? QStringLiteral("%1 sales\n").arg(sent ? "ok" : "denied") : QString());

        lines.replaceInStrings(QStringLiteral("{plain pop3}"), MailDelivery::plainLine(pop3Server))
            .replaceInStrings(QStringLiteral("{plain smtp}"), MailDelivery::plainLine(d.server()))
            .replaceInStrings(QStringLiteral("{pop3}"), pop3Server)
            .replaceInStrings(QStringLiteral("{smtp}"), d.server());
        QStringList logged = d.lines();
        if (!sent) {
            // Takes the explanation off the logged lines, and the next check takes its beginning
            // off the expected ones, so the full comparison below serves success and failure
            // alike. The check for an empty list matters because takeLast() must not be called on
            // one.
            const QString explanation = logged.isEmpty() ? QString() : logged.takeLast();
            QVERIFY2(explanation.startsWith(lines.takeLast()), qPrintable(explanation));
            QVERIFY2(explanation.contains(reply), qPrintable(explanation));
            // The view stops at the line before the explanation, which goes to the log alone.
            QCOMPARE(d.view.statuses.last(), lines.last());
        }
        QCOMPARE(logged, lines);
        QVERIFY(!d.log.entry().contains(password));
        QVERIFY(!d.log.entry().contains(kPassword));
    }

    void serverDown()
    {
        MailDelivery d;
        // Nothing listens on this port, so the connection is refused after "Connecting to" has
        // been logged, which makes two lines.
        d.settings.g_iSmtpPort = QString::number(LoopbackServer::unusedPort());
        QVERIFY(!d.send());
        QCOMPARE(d.lines().size(), 2);
        QVERIFY2(
            d.lines().last().startsWith("Sending the e-mail to import@example.com through " + d.server() + " failed: "),
            qPrintable(d.lines().last()));
        QVERIFY2(d.lines().last().contains(QStringLiteral("connect"), Qt::CaseInsensitive),
                 qPrintable(d.lines().last()));
    }

    // Where libcurl cannot be loaded, the send fails and the entry says why.
    void withoutLibcurlTheSendFailsAndSaysWhy()
    {
        MailDelivery d(&absentLibcurl);
        // The port only completes the server name in the expected message.
        d.settings.g_iSmtpPort = QStringLiteral("25");
        QVERIFY(!d.send());
        QVERIFY2(d.lines().last().startsWith("Sending the e-mail to import@example.com through " + d.server() +
                                             " failed: libcurl could not be loaded: libcurl-absent.so.4: cannot open"),
                 qPrintable(d.lines().last()));
    }

    void tlsIsUsedAndItsCertificateChecked_data()
    {
        QTest::addColumn<QStringList>("serverOptions");
        QTest::addColumn<QString>("hostPrefix");
        QTest::newRow("STARTTLS offered") << QStringList{} << "";
        QTest::newRow("TLS from the start, smtps://") << QStringList{"--implicit-tls"} << "smtps://";
    }
    void tlsIsUsedAndItsCertificateChecked()
    {
        QFETCH(QStringList, serverOptions);
        QFETCH(QString, hostPrefix);
        MailDelivery d;
        const TestCertificates certificates = TestCertificates::make(d.env.file(QStringLiteral("tls")));
        QVERIFY2(certificates.error.isEmpty(), qPrintable(certificates.error));
        const auto server = d.startServer(QStringList{"--user", kUser, "--password", kPassword, "--cert",
                                                      certificates.certFile, "--key", certificates.keyFile} +
                                          serverOptions);
        QVERIFY2(server->ok(), qPrintable(server->errorOutput()));
        // The prefix in the host setting selects TLS from the first byte; without it the
        // connection starts plain and is upgraded by STARTTLS.
        d.settings.g_sSmtpServer = hostPrefix + QStringLiteral("127.0.0.1");

        // Not trusting the test's authority: nothing is sent, the password least of all.
        QVERIFY(!d.send());
        QVERIFY2(d.lines().last().contains(QStringLiteral("certificate"), Qt::CaseInsensitive),
                 qPrintable(d.log.entry()));
        QCOMPARE(d.receivedCount(), 0);

        // The options are replaced as a whole, so the timeout is repeated. Only the trusted
        // authority differs from the first send, which pins that failure on the certificate.
        d.sender.setNetworkOptions(NetworkOptions::withTimeout(kShortTimeoutSeconds, certificates.caFile));
        QVERIFY2(d.send(), qPrintable(d.log.entry()));
        QCOMPARE(d.receivedCount(), 1);
        QVERIFY(d.received(1).value("tls").toBool());
        QCOMPARE(d.received(1).value("login").toString(), kUser);
    }

    // A server that offers AUTH without TLS, as a man in the middle who strips STARTTLS does.
    void aServerWithoutTlsNeverSeesThePassword_data()
    {
        QTest::addColumn<bool>("pop3");
        QTest::addColumn<QString>("failedStep");
        QTest::newRow("SMTP AUTH") << false << "Sending the e-mail to import@example.com through {smtp} failed";
        QTest::newRow("POP3 first") << true << "POP3 log-in to {pop3} as \"sales\" failed";
    }
    void aServerWithoutTlsNeverSeesThePassword()
    {
        QFETCH(bool, pop3);
        QFETCH(QString, failedStep);
        MailDelivery d;
        // User and password are the right ones and allowPlainLogin() is not called, so the refusal
        // has to come from the sender, not from the server.
        const auto server = d.startServer({"--user", kUser, "--password", kPassword, "--pop3"});
        QVERIFY2(server->ok(), qPrintable(server->errorOutput()));
        const QString pop3Server = QStringLiteral("127.0.0.1:%1").arg(server->port(QStringLiteral("POP3")));
        if (pop3)
            d.settings.g_sPop3Server = pop3Server;
        QVERIFY(!d.send());
        QCOMPARE(
            d.lines().last(),
            failedStep.replace(QStringLiteral("{smtp}"), d.server()).replace(QStringLiteral("{pop3}"), pop3Server) +
                QStringLiteral(": the server offered no TLS; the password was not sent"));
        QCOMPARE(d.receivedCount(), 0);
        QCOMPARE(d.spoolText(QStringLiteral("auth.log")), QString());
        QCOMPARE(d.spoolText(QStringLiteral("pop3.log")), QString());
        QVERIFY(!d.log.entry().contains(QStringLiteral("AllowPlainLogin")));
    }

    // A key that cannot open the stored password: nothing goes to the server, not the sealed text.
    void anUnusablePasswordSendsNothing()
    {
        MailDelivery d;
        const auto server = d.startServer({"--user", kUser, "--password", kPassword});
        QVERIFY2(server->ok(), qPrintable(server->errorOutput()));
        // Plain log-in is allowed so that the missing TLS cannot be what stops this send.
        d.allowPlainLogin();
        const QString why = QStringLiteral("the stored e-mail password cannot be opened: its key is missing");
        d.settings.g_sEmailPassword.clear();
        d.settings.emailPasswordError = why;
        d.sender.setPasswordError(why);
        QVERIFY(!d.send());
        QCOMPARE(d.lines().last(), "Sending the e-mail failed: " + why);
        QCOMPARE(d.receivedCount(), 0);
        QCOMPARE(d.spoolText(QStringLiteral("auth.log")), QString());
    }

    void withNothingGivenTheLocalMailSystemIsUsed()
    {
        MailDelivery d;
        d.sender.setFrom(QStringLiteral("orders@example.com"));
        d.sender.setRecipient(QStringLiteral("import@example.com"));
        d.sender.setAttachmentPath(d.orderFile);
        // The spies must be in place before send(), as the first status is expected by the time it
        // returns. The sender is used directly here, so the fixture's server settings do not reach
        // it.
        QSignalSpy status(&d.sender, &MailSender::status);
        QSignalSpy failed(&d.sender, &MailSender::sendFailed);
        QSignalSpy succeeded(&d.sender, &MailSender::sendSuccessful);
        d.sender.send();
        QCOMPARE(status.value(0).value(0).toString(), QStringLiteral("Connecting to localhost:25"));
        // Whether a local mail system takes it or not, the send ends.
        QTRY_COMPARE_WITH_TIMEOUT(failed.size() + succeeded.size(), 1, 15000);
    }

    void anAttachmentThatCannotBeReadFailsTheSend()
    {
        MailDelivery d;
        d.settings.g_iSmtpPort = QStringLiteral("25");
        // With the default userName, send() tries to copy this file onto its own missing path,
        // which fails, and the sender gets a path it cannot read.
        QVERIFY(QFile::remove(d.orderFile));
        QVERIFY(!d.send());
        // A single line means the send ended before "Connecting to".
        QCOMPARE(d.lines().size(), 1);
        QVERIFY2(d.lines().first().startsWith("Sending the e-mail failed: cannot read the attachment " + d.orderFile),
                 qPrintable(d.log.entry()));
    }
};

// Runs without a display. The class is declared in a .cpp file, so its moc output has to be
// included below.
QTEST_GUILESS_MAIN(TestMailDelivery)
#include "test_mail_delivery.moc"
