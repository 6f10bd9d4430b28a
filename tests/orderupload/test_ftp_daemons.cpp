#include "CurlFtpClient.h"
#include "FakeDelivery.h"
#include "FixedClock.h"
#include "OrderDeliverySteps.h"
#include "SyncLog.h"
#include "TestEnvironment.h"
#include "UploadSettings.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

constexpr int kTimeoutSeconds = 5;
const QString kDaemons = QStringLiteral(FTP_DAEMONS_DIR);
const QString kCaFile = kDaemons + QStringLiteral("/tls/ca.pem");
const QString kFtpsFolder = kDaemons + QStringLiteral("/ftps/root/in box");
const QString kSftpFolder = kDaemons + QStringLiteral("/sftp/in box");
const QString kSshHome = kDaemons + QStringLiteral("/ssh/home");
// Bytes a text transfer or a wrong encoding would change: CR LF, tabs, a lone LF, Latin-1.
const QByteArray kOrderFile = "PO-1\tC1\tP-100\tA-77\t3\r\nPO-1\tC1\tP-200\t\t1\r\n\xe9t\xe9\n";
const QByteArray kNextOrderFile = "PO-2\tC4\tP-300\t\t12\r\n";

// What the ftp_daemons fixture started: "FTPS <port>" and "SFTP <port>" in its ports file.
struct Daemons
{
    int ftpsPort = 0;
    int sftpPort = 0;
    QString sftpUser;

    static Daemons read()
    {
        Daemons daemons;
        QFile ports(kDaemons + QStringLiteral("/ports"));
        if (ports.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : ports.readAll().split('\n')) {
                const QList<QByteArray> words = line.split(' ');
                if (words.size() == 2 && words.at(0) == "FTPS")
                    daemons.ftpsPort = words.at(1).toInt();
                if (words.size() == 2 && words.at(0) == "SFTP")
                    daemons.sftpPort = words.at(1).toInt();
            }
        }
        daemons.sftpUser =
            QString::fromUtf8(TestEnvironment::readFile(kDaemons + QStringLiteral("/sftp-user"))).trimmed();
        return daemons;
    }
};

// The order file of one HotSync, delivered by the real FTP client.
struct DaemonDelivery
{
    TestEnvironment env;
    FixedClock clock;
    SyncLog log{env.path(), clock};
    StatusRecorder view;
    UploadSettings settings;
    QString orderFile = env.file(QStringLiteral("Order Files/sales1-7.txt"));
    CurlFtpClient client{NetworkOptions::withTimeout(kTimeoutSeconds, kCaFile)};

    bool deliver(const QByteArray& bytes)
    {
        return TestEnvironment::writeFile(orderFile, bytes) &&
               OrderFtpUploader(client).ftpOrder(OrderDelivery{orderFile, QString(), settings, log, view});
    }
    QStringList lines() const { return log.entry().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts); }
};

// Every file of a folder, hidden ones (an upload left behind) included.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QByteArray delivered(const QString& folder)
{
    return TestEnvironment::readFile(QDir(folder).filePath(QStringLiteral("sales1-7.txt")));
}

} // namespace

// Deliveries to real daemons on 127.0.0.1, which the ctest fixture ftp_daemons starts and stops
// (scripts/ftp-daemons.sh): vsftpd demanding TLS, and OpenSSH's sshd for SFTP. Each delivery
// arrives byte for byte under its final name, with nothing else left in the folder.
class TestFtpDaemons : public QObject
{
    Q_OBJECT

    Daemons m_daemons;
    QByteArray m_home = qgetenv("HOME");

private slots:
    void initTestCase()
    {
        m_daemons = Daemons::read();
        // Here the daemons are meant to run: without them this test fails rather than passes unseen.
        QVERIFY2(m_daemons.ftpsPort > 0 && m_daemons.sftpPort > 0 && !m_daemons.sftpUser.isEmpty(),
                 qPrintable(QStringLiteral("The FTP daemons are not running (no ports in %1). ctest starts them "
                                           "through the fixture ftp_daemons_start (scripts/ftp-daemons.sh start), "
                                           "which needs vsftpd, openssh-server and root or sudo.")
                                .arg(kDaemons)));
    }

    void init()
    {
        for (const QString& folder : {kFtpsFolder, kSftpFolder}) {
            for (const QString& file : filesIn(folder))
                QVERIFY(QFile::remove(QDir(folder).filePath(file)));
        }
    }

    void cleanup() { qputenv("HOME", m_home); }

    void ftpsDeliversOverTlsAndReplaces()
    {
        DaemonDelivery d;
        d.settings.g_sFTPURL = QStringLiteral("ftps://127.0.0.1");
        d.settings.g_iPort = QString::number(m_daemons.ftpsPort);
        d.settings.g_sFTPPath = QStringLiteral("in box"); // anonymous: the log-in folder is the daemon's root
        QVERIFY2(d.deliver(kOrderFile), qPrintable(d.log.entry()));
        QCOMPARE(delivered(kFtpsFolder), kOrderFile);
        QCOMPARE(filesIn(kFtpsFolder), QStringList{"sales1-7.txt"});
        // The next HotSync's file takes its place.
        QVERIFY2(d.deliver(kNextOrderFile), qPrintable(d.log.entry()));
        QCOMPARE(delivered(kFtpsFolder), kNextOrderFile);
        QCOMPARE(filesIn(kFtpsFolder), QStringList{"sales1-7.txt"});
        QCOMPARE(d.log.entry(), QString());

        // The daemon takes no log-in without TLS, so the deliveries above went encrypted.
        DaemonDelivery plain;
        plain.settings = d.settings;
        plain.settings.g_sFTPURL = QStringLiteral("ftp://127.0.0.1");
        QVERIFY(!plain.deliver(kOrderFile));
        QCOMPARE(plain.lines().size(), 1);
        QVERIFY2(plain.lines().first().startsWith(QStringLiteral("FTP Failed: CD in box on 127.0.0.1:")),
                 qPrintable(plain.log.entry()));
        QVERIFY2(plain.lines().first().contains(QStringLiteral("530")), qPrintable(plain.log.entry()));
        QCOMPARE(delivered(kFtpsFolder), kNextOrderFile);
    }

    void sftpDeliversAndReplaces()
    {
        qputenv("HOME", kSshHome.toLocal8Bit()); // its .ssh holds the user key and the daemon's host key
        DaemonDelivery d;
        d.settings.g_sFTPURL = QStringLiteral("sftp://127.0.0.1");
        d.settings.g_iPort = QString::number(m_daemons.sftpPort);
        d.settings.g_sFTPUserName = m_daemons.sftpUser;
        d.settings.g_sFTPPath = kSftpFolder;
        QVERIFY2(d.deliver(kOrderFile), qPrintable(d.log.entry()));
        QCOMPARE(delivered(kSftpFolder), kOrderFile);
        QCOMPARE(filesIn(kSftpFolder), QStringList{"sales1-7.txt"});
        // An SFTP server renames onto no existing file: the delivery removes the old one first.
        QVERIFY2(d.deliver(kNextOrderFile), qPrintable(d.log.entry()));
        QCOMPARE(delivered(kSftpFolder), kNextOrderFile);
        QCOMPARE(filesIn(kSftpFolder), QStringList{"sales1-7.txt"});
        QCOMPARE(d.log.entry(), QString());
    }

    void sftpRefusesAHostKeyItDoesNotKnow_data()
    {
        QTest::addColumn<QByteArray>("knownHosts");
        QTest::addColumn<QString>("says");
        QTest::newRow("host not in known_hosts") << QByteArray() << "the server's host key is not in %1";
        QTest::newRow("another key for the host") << TestEnvironment::readFile(kDaemons + "/ssh/known_hosts.other")
                                                  << "the server's host key differs from the one %1 holds for it";
    }
    void sftpRefusesAHostKeyItDoesNotKnow()
    {
        QFETCH(QByteArray, knownHosts);
        QFETCH(QString, says);
        DaemonDelivery d;
        const QString home = d.env.file(QStringLiteral("home"));
        QVERIFY(TestEnvironment::writeFile(home + QStringLiteral("/.ssh/known_hosts"), knownHosts));
        QVERIFY(QFile::copy(kSshHome + QStringLiteral("/.ssh/id_ed25519"), home + QStringLiteral("/.ssh/id_ed25519")));
        qputenv("HOME", home.toLocal8Bit());
        d.settings.g_sFTPURL = QStringLiteral("sftp://127.0.0.1");
        d.settings.g_iPort = QString::number(m_daemons.sftpPort);
        d.settings.g_sFTPUserName = m_daemons.sftpUser;
        d.settings.g_sFTPPath = kSftpFolder;
        QVERIFY(!d.deliver(kOrderFile));
        QCOMPARE(d.lines().size(), 1);
        QVERIFY2(d.lines().first().startsWith(QStringLiteral("FTP Failed: CD %1 on 127.0.0.1:").arg(kSftpFolder)),
                 qPrintable(d.log.entry()));
        QVERIFY2(d.lines().first().contains(says.arg(home + QStringLiteral("/.ssh/known_hosts"))),
                 qPrintable(d.log.entry()));
        QCOMPARE(filesIn(kSftpFolder), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestFtpDaemons)
#include "test_ftp_daemons.moc"
