#include "CurlFtpClient.h"
#include "FakeDelivery.h"
#include "FixedClock.h"
#include "LoopbackServer.h"
#include "OrderDeliverySteps.h"
#include "SyncLog.h"
#include "TestEnvironment.h"
#include "UploadSettings.h"

#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

namespace {

constexpr int kShortTimeoutSeconds = 2;
const QString kUser = QStringLiteral("uploader");
const QString kPassword = QStringLiteral("Ftp-pass-4711");
// Bytes a text transfer or a wrong encoding would change: CR LF, tabs, a lone LF, Latin-1.
const QByteArray kOrderFile = "PO-1\tC1\tP-100\tA-77\t3\r\nPO-1\tC1\tP-200\t\t1\r\n\xe9t\xe9\n";

// The order file of one HotSync in an output folder with a blank in its name, delivered by the
// real FTP client to a server on 127.0.0.1 whose files live in ftpRoot.
struct FtpDelivery
{
    TestEnvironment env;
    FixedClock clock;
    SyncLog log{env.path(), clock};
    StatusRecorder view;
    UploadSettings settings;
    QString orderFile = env.file(QStringLiteral("Order Files/sales1-7.txt"));
    QString ftpRoot = env.file(QStringLiteral("ftp root"));
    CurlLoader curl; // where the client's libcurl comes from
    CurlFtpClient client{NetworkOptions::withTimeout(kShortTimeoutSeconds), nullptr, curl};

    explicit FtpDelivery(CurlLoader loader = &CurlLibrary::get) : curl(loader)
    {
        TestEnvironment::writeFile(orderFile, kOrderFile);
        QDir().mkpath(ftpRoot + QStringLiteral("/in box"));
        settings.g_sFTPUserName = kUser;
        settings.g_sFTPPassword = kPassword;
        settings.g_sFTPPath = QStringLiteral("in box");
        settings.g_iPort = QStringLiteral("21");
    }
    std::unique_ptr<LoopbackServer> startServer(const QStringList& extra = {}) const
    {
        auto server = std::make_unique<LoopbackServer>(
            QStringLiteral("ftp_server.py"), QStringList{"--port", QString::number(LoopbackServer::unusedPort()),
                                                         "--root", ftpRoot, "--user", kUser, "--password", kPassword} +
                                                 extra);
        return server;
    }
    bool deliver()
    {
        return OrderFtpUploader(client).ftpOrder(OrderDelivery{orderFile, QString(), settings, log, view});
    }
    QByteArray delivered(const QString& folder) const
    {
        return TestEnvironment::readFile(QDir(ftpRoot).filePath(folder + QStringLiteral("/sales1-7.txt")));
    }
    QStringList lines() const { return log.entry().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts); }
    // The files of a folder of the server, hidden ones (a left-over upload) included.
    QStringList filesIn(const QString& folder) const
    {
        return QDir(QDir(ftpRoot).filePath(folder)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

// An order file of many lines, so that a transfer can break in its middle.
QByteArray bigOrderFile()
{
    QByteArray bytes;
    for (int line = 0; bytes.size() < 512 * 1024; ++line)
        bytes += "PO-9\tC" + QByteArray::number(line) + "\tP-100\tA-77\t3\r\n";
    return bytes;
}

// A libcurl that is not there, as on a machine without the package.
const CurlLibrary* absentLibcurl(QString* error)
{
    return CurlLibrary::open("libcurl-absent.so.4", error).release();
}

} // namespace

// The FTP delivery against a real server on 127.0.0.1: what arrives, and that every failure ends
// the step with one log line that says why and never shows the password.
class TestFtpDelivery : public QObject
{
    Q_OBJECT

private slots:
    void theOrderFileArrivesByteForByte_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("folderSetting");
        QTest::addColumn<QString>("arrivesIn");
        QTest::newRow("ftp://host, folder with a blank") << "ftp://127.0.0.1"
                                                         << "in box"
                                                         << "in box";
        QTest::newRow("bare host") << "127.0.0.1"
                                   << "in box"
                                   << "in box";
        QTest::newRow("folder in the URL, empty folder setting") << "ftp://127.0.0.1/in%20box"
                                                                 << ""
                                                                 << "in box";
        QTest::newRow("empty folder setting: the log-in folder") << "127.0.0.1"
                                                                 << ""
                                                                 << ".";
        QTest::newRow("absolute folder") << "127.0.0.1"
                                         << "/in box"
                                         << "in box";
    }
    void theOrderFileArrivesByteForByte()
    {
        QFETCH(QString, url);
        QFETCH(QString, folderSetting);
        QFETCH(QString, arrivesIn);
        FtpDelivery d;
        const auto server = d.startServer();
        QVERIFY2(server->ok(), qPrintable(server->errorOutput()));
        d.settings.g_sFTPURL = url;
        d.settings.g_sFTPPath = folderSetting;
        d.settings.g_iPort = QString::number(server->port());
        QVERIFY2(d.deliver(), qPrintable(d.log.entry()));
        QCOMPARE(d.delivered(arrivesIn), kOrderFile);
        QCOMPARE(d.log.entry(), QString());
        QCOMPARE(d.filesIn(arrivesIn).filter(QStringLiteral("sales1-7")), QStringList{"sales1-7.txt"});
        // The same client delivers again (the next HotSync), after CLOSE ended the session, and
        // the new bytes take the place of the file there.
        const QByteArray again = kOrderFile + "PO-2\tC1\tP-300\t\t5\r\n";
        QVERIFY(TestEnvironment::writeFile(d.orderFile, again));
        QVERIFY2(d.deliver(), qPrintable(d.log.entry()));
        QCOMPARE(d.delivered(arrivesIn), again);
        QCOMPARE(d.filesIn(arrivesIn).filter(QStringLiteral("sales1-7")), QStringList{"sales1-7.txt"});
    }

    void theUrlsPortWinsOverThePortSetting()
    {
        FtpDelivery d;
        const auto server = d.startServer();
        QVERIFY2(server->ok(), qPrintable(server->errorOutput()));
        d.settings.g_sFTPURL = QStringLiteral("127.0.0.1:%1").arg(server->port());
        d.settings.g_iPort = QString::number(LoopbackServer::unusedPort());
        QVERIFY2(d.deliver(), qPrintable(d.log.entry()));
        QCOMPARE(d.delivered(QStringLiteral("in box")), kOrderFile);
    }

    void failuresSayWhatFailed_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("serverUp");
        QTest::addColumn<QStringList>("lineHolds");
        QTest::newRow("wrong password") << "wrong-pass-99"
                                        << "in box" << true
                                        << QStringList{"FTP Failed: CD in box on 127.0.0.1:",
                                                       "log-in as \"uploader\" refused", "530"};
        QTest::newRow("missing folder") << kPassword << "no such folder" << true
                                        << QStringList{"FTP Failed: CD no such folder on 127.0.0.1:", "550"};
        QTest::newRow("server down") << kPassword << "in box" << false
                                     << QStringList{"FTP Failed: CD in box on 127.0.0.1:", "connect"};
    }
    void failuresSayWhatFailed()
    {
        QFETCH(QString, password);
        QFETCH(QString, folder);
        QFETCH(bool, serverUp);
        QFETCH(QStringList, lineHolds);
        FtpDelivery d;
        const auto server = serverUp ? d.startServer() : nullptr;
        QVERIFY(!server || server->ok());
        d.settings.g_sFTPURL = QStringLiteral("ftp://127.0.0.1");
        d.settings.g_iPort = QString::number(server ? server->port() : LoopbackServer::unusedPort());
        d.settings.g_sFTPPassword = password;
        d.settings.g_sFTPPath = folder;
        QVERIFY(!d.deliver());
        QCOMPARE(d.lines().size(), 1);
        for (const QString& part : lineHolds)
            QVERIFY2(d.lines().first().contains(part), qPrintable(d.lines().first()));
        QVERIFY(!d.log.entry().contains(password));
        QVERIFY(!QFileInfo::exists(QDir(d.ftpRoot).filePath(QStringLiteral("sales1-7.txt"))));
    }

    // Where libcurl cannot be loaded, the delivery fails with one line that says so; the order
    // file stays where it is, for the next try.
    void withoutLibcurlTheDeliveryFailsAndSaysWhy()
    {
        FtpDelivery d(&absentLibcurl);
        d.settings.g_sFTPURL = QStringLiteral("ftp://127.0.0.1");
        QVERIFY(!d.deliver());
        QCOMPARE(d.lines().size(), 1);
        QVERIFY2(d.lines().first().startsWith(QStringLiteral("FTP Failed: CD in box on 127.0.0.1:21: libcurl could "
                                                             "not be loaded: libcurl-absent.so.4: cannot open")),
                 qPrintable(d.lines().first()));
        QCOMPARE(TestEnvironment::readFile(d.orderFile), kOrderFile);
    }

    // A server that drops the session in the middle of the upload: the final name never shows a
    // part of the file (it keeps an earlier complete one, if any), and the next delivery to a
    // working server puts the whole file there, over what the broken one left.
    void aBrokenUploadNeverShowsUnderTheFinalName_data()
    {
        QTest::addColumn<QByteArray>("earlier");
        QTest::newRow("no earlier file") << QByteArray();
        QTest::newRow("an earlier delivery of the file") << kOrderFile;
    }
    void aBrokenUploadNeverShowsUnderTheFinalName()
    {
        QFETCH(QByteArray, earlier);
        FtpDelivery d;
        const QByteArray order = bigOrderFile();
        QVERIFY(TestEnvironment::writeFile(d.orderFile, order));
        const QString finalName = QDir(d.ftpRoot).filePath(QStringLiteral("in box/sales1-7.txt"));
        if (!earlier.isEmpty())
            QVERIFY(TestEnvironment::writeFile(finalName, earlier));
        d.settings.g_sFTPURL = QStringLiteral("ftp://127.0.0.1");
        {
            const auto dropping = d.startServer({"--drop-stor-after", "65536"});
            QVERIFY2(dropping->ok(), qPrintable(dropping->errorOutput()));
            d.settings.g_iPort = QString::number(dropping->port());
            QVERIFY(!d.deliver());
        }
        QCOMPARE(d.lines().size(), 1);
        QVERIFY2(d.lines().first().startsWith(QStringLiteral("FTP Failed: Put sales1-7.txt on 127.0.0.1:")),
                 qPrintable(d.lines().first()));
        QCOMPARE(QFileInfo::exists(finalName), !earlier.isEmpty());
        if (!earlier.isEmpty())
            QCOMPARE(TestEnvironment::readFile(finalName), earlier);
        // What the broken server took stayed under the hidden name, and only part of it.
        const QByteArray part = TestEnvironment::readFile(d.ftpRoot + QStringLiteral("/in box/.sales1-7.txt.part"));
        QVERIFY2(!part.isEmpty() && part.size() < order.size(), QByteArray::number(part.size()).constData());

        const auto working = d.startServer();
        QVERIFY2(working->ok(), qPrintable(working->errorOutput()));
        d.settings.g_iPort = QString::number(working->port());
        QVERIFY2(d.deliver(), qPrintable(d.log.entry()));
        QVERIFY(d.delivered(QStringLiteral("in box")) == order);
        QCOMPARE(d.filesIn(QStringLiteral("in box")), QStringList{"sales1-7.txt"});
    }

    // The remote name also goes into the rename commands sent after the upload: a line break in it
    // would start a command of its own, so such a name never reaches a server.
    void putRefusesARemoteNameItCannotRename_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::newRow("line break") << "sales1-7.txt\r\nDELE other.txt";
        QTest::newRow("empty") << "";
        QTest::newRow("folder alone") << "in box/";
    }
    void putRefusesARemoteNameItCannotRename()
    {
        QFETCH(QString, remote);
        FtpDelivery d;
        d.client.setUrl(QStringLiteral("127.0.0.1"));
        d.client.setRemotePort(qint16(LoopbackServer::unusedPort()));
        QVERIFY(!d.client.execute(
            QStringLiteral("Put %1 %2").arg(FtpClient::quoted(d.orderFile), FtpClient::quoted(remote))));
        QVERIFY2(d.client.errorString().contains(QStringLiteral("not a usable remote file name")),
                 qPrintable(d.client.errorString()));
        QVERIFY(!d.client.stillExecuting());
    }

    void aSilentServerTimesOutWhileTheEventLoopRuns()
    {
        FtpDelivery d;
        QTcpServer silent; // accepts connections and never says a word
        QVERIFY(silent.listen(QHostAddress::LocalHost, quint16(LoopbackServer::unusedPort())));
        d.settings.g_sFTPURL = QStringLiteral("ftp://127.0.0.1");
        d.settings.g_iPort = QString::number(silent.serverPort());
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(50);
        QVERIFY(!d.deliver());
        QVERIFY2(ticks > 5, "the event loop did not run while the delivery waited");
        QCOMPARE(d.lines().size(), 1);
        QVERIFY2(d.lines().first().contains(QStringLiteral("no answer within the time-out")),
                 qPrintable(d.lines().first()));
    }

    void ftpsChecksTheServersCertificate()
    {
        FtpDelivery d;
        const TestCertificates certificates = TestCertificates::make(d.env.file(QStringLiteral("tls")));
        QVERIFY2(certificates.error.isEmpty(), qPrintable(certificates.error));
        const auto server = d.startServer({"--cert", certificates.certFile, "--key", certificates.keyFile});
        QVERIFY2(server->ok(), qPrintable(server->errorOutput()));
        d.settings.g_sFTPURL = QStringLiteral("ftps://127.0.0.1");
        d.settings.g_iPort = QString::number(server->port());

        // The system's store does not know the test's authority: no delivery, and it says why.
        QVERIFY(!d.deliver());
        QVERIFY2(d.log.entry().contains(QStringLiteral("certificate"), Qt::CaseInsensitive), qPrintable(d.log.entry()));
        QVERIFY(!QFileInfo::exists(QDir(d.ftpRoot).filePath(QStringLiteral("in box/sales1-7.txt"))));

        // Trusting it, the log-in and the folder change run over TLS. (The upload itself is not
        // tried here: this test server drops a TLS data connection that libcurl 7.88 opens
        // before the transfer command, which servers in service accept.)
        d.client.setNetworkOptions(NetworkOptions::withTimeout(kShortTimeoutSeconds, certificates.caFile));
        d.client.setUrl(d.settings.g_sFTPURL); // a new session, from the log-in folder
        QSignalSpy finished(&d.client, &FtpClient::executionFinished);
        QVERIFY(d.client.execute(QStringLiteral("CD in box")));
        QVERIFY(finished.wait(10000));
        QCOMPARE(d.client.errorString(), QString());
        QVERIFY(d.client.execute(QStringLiteral("CD no such folder")));
        QVERIFY(finished.wait(10000));
        QVERIFY2(d.client.errorString().contains(QStringLiteral("550")), qPrintable(d.client.errorString()));
    }

    void aCommandWhileExecutingIsRefused()
    {
        FtpDelivery d;
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, quint16(LoopbackServer::unusedPort())));
        d.client.setUrl(QStringLiteral("127.0.0.1"));
        d.client.setRemotePort(qint16(silent.serverPort()));
        QSignalSpy finished(&d.client, &FtpClient::executionFinished);
        QVERIFY(d.client.execute(QStringLiteral("CD ")));
        QVERIFY(d.client.stillExecuting());
        QVERIFY(!d.client.execute(QStringLiteral("CLOSE")));
        QVERIFY(!d.client.errorString().isEmpty());
        // Cancel ends the wait early; the command finishes as failed.
        d.client.cancel();
        QVERIFY(finished.wait(5000));
        QVERIFY(!d.client.stillExecuting());
        QVERIFY2(d.client.errorString().contains(QStringLiteral("cancelled")), qPrintable(d.client.errorString()));
    }
};

QTEST_GUILESS_MAIN(TestFtpDelivery)
#include "test_ftp_delivery.moc"
