/*
 * Checks which program gets the handheld link's socket and what a program reports when it cannot
 * have it. LocalSyncControl tries to listen when setEnabled(true) is called, and the tests then
 * read isListening() and errorString(). reaches() plays the device from the other side: it
 * connects to LinkProtocol::socketPath() and sends a Hello. That path follows the environment, so
 * a test changes XDG_RUNTIME_DIR or TMPDIR before it enables a control or asks for the path.
 */
#include "LinkProtocol.h"
#include "LocalStream.h"
#include "LocalSyncControl.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// Who listens on the handheld link, and what a program says when it cannot.
class TestLinkAddress : public QObject
{
    Q_OBJECT

    // A device knocking: true when control starts a HotSync for it.
    static bool reaches(LocalSyncControl& control)
    {
        // The spy is in place before the device connects, so a notification sent early in the
        // exchange is recorded too.
        QSignalSpy notified(&control, &SyncControl::notification);
        LocalStreamSocket device;
        device.connectToServer(LinkProtocol::socketPath());
        // The system can complete a connection before the listener accepts it, so being connected
        // does not yet prove that control answers.
        if (!device.waitForConnected(2000))
            return false;
        device.write(LinkProtocol::frame(LinkProtocol::FrameType::Hello,
                                         LinkProtocol::encode(LinkProtocol::Hello{QStringLiteral("QN27"), {}})));
        device.flush();
        // Waiting runs this thread's event loop for up to two seconds. The first notification
        // decides: a different one ahead of HotSyncStart makes the result false.
        return notified.wait(2000) && notified.first().first().toInt() == SyncControl::HotSyncStart;
    }

private slots:
    void aSecondProgramLeavesTheFirstListening()
    {
        TestEnvironment env;
        // Held by pointer so that the first program can go away while the second is still there.
        auto first = std::make_unique<LocalSyncControl>();
        first->setEnabled(true);
        QVERIFY2(first->isListening(), qPrintable(first->errorString()));

        // Started at the same moment, past the check for the other program.
        LocalSyncControl second;
        second.setEnabled(true);
        QVERIFY(!second.isListening());
        QVERIFY2(second.errorString().contains(QStringLiteral("another program")), qPrintable(second.errorString()));
        // The refused attempt must leave the first program's socket in place; had it removed or
        // replaced the socket file, the device would no longer get through.
        QVERIFY(reaches(*first));

        // Once the first has gone, enabling again takes the link over.
        first.reset();
        // The second control was not disabled in between, so setEnabled(true) has to try again
        // after a failure, not return early because it was already called.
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
            // The folder name alone has 110 characters, so the socket path exceeds 107 bytes
            // wherever the test folder lies.
            const QString folder = env.file(QString(110, QLatin1Char('r')));
            QVERIFY(QDir().mkpath(folder));
            // Access for the owner alone rules out a refusal over the folder's mode, which leaves
            // the length as the cause.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
        } else {
            // mkpath() makes the last component a folder too, so a directory sits at the very path
            // the socket needs.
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

    // Without XDG_RUNTIME_DIR the link goes into the user's own runtime folder, which the programs
    // and the handheld command both find, and neither uses one that others may open.
    void withoutXdgRuntimeDirTheLinkStaysPrivate()
    {
        TestEnvironment env;
        const QByteArray oldTemp = qgetenv("TMPDIR");
        // A failing QVERIFY returns from the test at once; the guard puts TMPDIR back on that way
        // out as well.
        const auto restore = qScopeGuard([&] { qputenv("TMPDIR", oldTemp); });
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(env.path()));
        const QString folder = env.file(QStringLiteral("binstocking-runtime-%1").arg(::geteuid()));
        QCOMPARE(LinkProtocol::socketPath(), folder + QStringLiteral("/handheld-link.socket"));
        {
            // The block ends this control before the folder's mode changes, so the next one has to
            // judge a folder that already exists.
            LocalSyncControl control;
            control.setEnabled(true);
            QVERIFY2(control.isListening(), qPrintable(control.errorString()));
            QVERIFY(reaches(control));
        }
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        LocalSyncControl control;
        control.setEnabled(true);
        QVERIFY(!control.isListening());
        QVERIFY2(control.errorString().contains(folder) && control.errorString().contains(QStringLiteral("mode 0755")),
                 qPrintable(control.errorString()));
        // The device does not knock there either.
        QVERIFY(QProcess::execute(QDir(TestEnvironment::appDir()).filePath(QStringLiteral("handheld")),
                                  {QStringLiteral("init"), env.file(QStringLiteral("device"))}) == 0);
        // QProcess hands on this process's environment, so the command works out the same folder
        // from TMPDIR and has to refuse it by itself.
        QProcess device;
        device.start(QDir(TestEnvironment::appDir()).filePath(QStringLiteral("handheld")),
                     {QStringLiteral("sync"), env.file(QStringLiteral("device")), QStringLiteral("--wait"),
                      QStringLiteral("1")});
        QVERIFY(device.waitForFinished(10000));
        QCOMPARE(device.exitCode(), 1);
        const QString errors = QString::fromLocal8Bit(device.readAllStandardError());
        QVERIFY2(errors.contains(folder) && errors.contains(QStringLiteral("mode 0755")), qPrintable(errors));
    }
};

QTEST_GUILESS_MAIN(TestLinkAddress)
#include "test_link_address.moc"
