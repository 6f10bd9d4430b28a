#include "BackgroundWork.h"
#include "FakeSyncControl.h"
#include "FixedClock.h"
#include "InventorySyncSequence.h"
#include "ScriptedMessageBoxes.h"
#include "SyncLog.h"
#include "TestEnvironment.h"

#include <QSemaphore>
#include <QTest>
#include <QTimer>

namespace {

// A build that holds its thread until the test lets it go, reporting its reading meanwhile.
class HeldBuilders : public InventoryBuilders
{
public:
    bool buildParts(SyncLog& log) override { return held(log, QStringLiteral("Building of Parts: Successful")); }
    bool buildCustomers(SyncLog& log) override
    {
        return held(log, QStringLiteral("Building of Customers: Successful"));
    }
    bool held(SyncLog& log, const QString& line)
    {
        started.release();
        if (progress())
            progress()(50, 100);
        release.acquire();
        log.appendLine(line);
        return true;
    }
    QSemaphore started;
    QSemaphore release;
};

class RecordingView : public InventorySyncView
{
public:
    bool isSettingsDialogShown() const override { return false; }
    void showStatus(const QString&) override {}
    void checkSettings() override {}
    void showProgress(const QString& what, qint64 done, qint64 total) override
    {
        progress.append(QStringLiteral("%1 %2/%3").arg(what).arg(done).arg(total));
    }
    QStringList progress;
};

} // namespace

// The inventory HotSync with its builds on a thread of their own: the window's thread goes on
// answering while a build runs, and the sequence continues, in the same order, once it is over.
class TestInventorySequence : public QObject
{
    Q_OBJECT

private slots:
    void aBuildRunsOffTheWindowsThread()
    {
        TestEnvironment env;
        FakeSyncControl control;
        FixedClock clock;
        SyncLog log(env.path(), clock);
        RecordingView view;
        HeldBuilders builders;
        ScriptedMessageBoxes boxes;
        ThreadWork work;
        InventorySyncSequence sequence(control, log, view, builders, boxes, clock,
                                       {env.path() + QLatin1Char('/'), 6, 2}, nullptr, &work);

        control.startHotSync();
        QVERIFY(builders.started.tryAcquire(1, 5000));
        // The event loop runs while the build holds its thread, and nothing is sent yet.
        bool ticked = false;
        QTimer::singleShot(0, [&ticked] { ticked = true; });
        QTRY_VERIFY(ticked);
        QTRY_VERIFY(view.progress.contains(QStringLiteral("Reading the parts export 50/100")));
        QCOMPARE(control.outstanding(), 0);
        QVERIFY(sequence.isBuilding());

        builders.release.release();
        QTRY_COMPARE(control.requestLog(), QStringList{QStringLiteral("to PARTS")});
        QVERIFY(log.entry().contains(QStringLiteral("Building of Parts: Successful\r\n")));
        QVERIFY(control.answer(true)); // PARTS sent
        QVERIFY(control.answer(true)); // ALT_PART sent: the customer build begins
        QVERIFY(builders.started.tryAcquire(1, 5000));

        // The link ends while the customer build runs: the entry is written once the build is over.
        control.endHotSync();
        QVERIFY(!QFile::exists(log.filePath()));
        builders.release.release();
        QTRY_VERIFY(QFile::exists(log.filePath()));
        QVERIFY(!sequence.isBuilding());
        QCOMPARE(control.outstanding(), 0); // nothing more is sent after the end
        const QByteArray written = TestEnvironment::readFile(log.filePath());
        QVERIFY2(written.contains("Building of Customers: Successful\r\n*****End Sync******\r\n\r\n"),
                 written.constData());
        QCOMPARE(sequence.outcome().failedStep, QStringLiteral("the HotSync ended before all tables were sent"));
    }
};

QTEST_GUILESS_MAIN(TestInventorySequence)
#include "test_inventory_sequence.moc"
