#include "LinkProtocol.h"
#include "LocalSyncControl.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

// Who listens on the handheld link, and what a program says when it cannot.
class TestLinkAddress : public QObject
{
    Q_OBJECT

    // A device knocking: true when control starts a HotSync for it.
    static bool reaches(LocalSyncControl& control)
    {
        QSignalSpy notified(&control, &SyncControl::notification);
        QLocalSocket device;
        device.connectToServer(LinkProtocol::socketPath());
        if (!device.waitForConnected(2000))
            return false;
        device.write(LinkProtocol::frame(LinkProtocol::FrameType::Hello,
                                         LinkProtocol::encode(LinkProtocol::Hello{QStringLiteral("QN27"), {}})));
        device.flush();
        return notified.wait(2000) && notified.first().first().toInt() == SyncControl::HotSyncStart;
    }

private slots:
    void aSecondProgramLeavesTheFirstListening()
    {
        TestEnvironment env;
        auto first = std::make_unique<LocalSyncControl>();
        first->setEnabled(true);
        QVERIFY2(first->isListening(), qPrintable(first->errorString()));

        // Started at the same moment, past the check for the other program.
        LocalSyncControl second;
        second.setEnabled(true);
        QVERIFY(!second.isListening());
        QVERIFY2(second.errorString().contains(QStringLiteral("another program")), qPrintable(second.errorString()));
        QVERIFY(reaches(*first));

        // Once the first has gone, enabling again takes the link over.
        first.reset();
        second.setEnabled(true);
        QVERIFY2(second.isListening(), qPrintable(second.errorString()));
    }

    void listenFailureSaysWhatFailedAndWhere_data()
    {
        QTest::addColumn<bool>("longRuntimeFolder");
        QTest::addColumn<QString>("cause");
        QTest::newRow("runtime folder path too long") << true << "bytes long, more than the 107 the system allows";
        QTest::newRow("a folder where the socket goes") << false << "a file or folder of that name is in the way";
    }
    void listenFailureSaysWhatFailedAndWhere()
    {
        QFETCH(bool, longRuntimeFolder);
        QFETCH(QString, cause);
        TestEnvironment env;
        if (longRuntimeFolder) {
            const QString folder = env.file(QString(110, QLatin1Char('r')));
            QVERIFY(QDir().mkpath(folder));
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
        } else {
            QVERIFY(QDir().mkpath(LinkProtocol::socketPath()));
        }
        LocalSyncControl control;
        control.setEnabled(true);
        QVERIFY(!control.isListening());
        const QString message = control.errorString();
        QVERIFY2(message.startsWith(
                     QStringLiteral("Listening for the handheld on %1 failed: ").arg(LinkProtocol::socketPath())),
                 qPrintable(message));
        QVERIFY2(message.contains(cause), qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(TestLinkAddress)
#include "test_link_address.moc"
