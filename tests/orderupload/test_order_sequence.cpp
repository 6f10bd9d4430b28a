#include "BackgroundWork.h"
#include "FakeOrderSteps.h"
#include "FakeSyncControl.h"
#include "FixedClock.h"
#include "OrderDeliveries.h"
#include "OrderSyncSequence.h"
#include "PasswordProtector.h"
#include "ScriptedMessageBoxes.h"
#include "SettingsStore.h"
#include "SyncLog.h"
#include "TestEnvironment.h"
#include "UploadSettings.h"

#include <QDir>
#include <QSemaphore>
#include <QTest>
#include <QTimer>

namespace {

class PrintingView : public OrderSyncView
{
public:
    bool isSettingsDialogShown() const override { return false; }
    void showStatus(const QString& text) override { statuses.append(text); }
    void showNextOrderFileName(const QString&) override {}
    bool isPrintReceiptTicked() const override { return true; }
    void enableReprint() override {}
    void checkSettings() override {}
    QStringList statuses;
};

// The order HotSync without a window, its order file built and its receipts printed on threads of
// their own, the way the program runs it.
struct OrderHotSync
{
    TestEnvironment env;
    QString appFolder = env.file(QStringLiteral("app"));
    FakeSyncControl control;
    FixedClock clock;
    ScriptedMessageBoxes boxes;
    SodiumPasswordProtector protector;
    SettingsStore store{UploadSetting::table(), protector};
    UploadSettings settings;
    SyncLog log{appFolder, clock};
    PrintingView view;
    FakeOrderSteps steps{appFolder};
    QSemaphore printStarted;
    QSemaphore printMayEnd;
    ThreadWork work;
    std::unique_ptr<OrderDeliveries> deliveries;
    std::unique_ptr<OrderSyncSequence> sequence;

    OrderHotSync()
    {
        QDir().mkpath(env.file(QStringLiteral("orders")));
        TestEnvironment::copyInstalledTable(QStringLiteral("Empty/ORDER.MDB"),
                                            appFolder + QStringLiteral("/Empty/ORDER.MDB"));
        settings.m_sOutPath = env.file(QStringLiteral("orders/"));
        steps.whilePrinting = [this] {
            printStarted.release();
            printMayEnd.acquire();
        };
        deliveries = std::make_unique<OrderDeliveries>(appFolder, steps.deliveryMethods(), settings, clock, view);
        sequence = std::make_unique<OrderSyncSequence>(
            control, settings, store, log, view, steps, *deliveries, boxes,
            OrderSyncSequence::Context{appFolder + QLatin1Char('/'), QStringLiteral("sales1-"), 6, 2}, nullptr, &work);
    }
    ~OrderHotSync()
    {
        printMayEnd.release(10);
        sequence.reset();
    }
    QByteArray logText() { return TestEnvironment::readFile(appFolder + QStringLiteral("/LogFile.txt")); }
};

} // namespace

class TestOrderSequence : public QObject
{
    Q_OBJECT

private slots:
    // The receipts of a HotSync print while the window's thread goes on; the new user table is asked
    // for only after the print, which reads the one of before, and the entry waits for it too.
    void theHotSyncsPrintRunsOffTheWindowsThread()
    {
        OrderHotSync h;
        h.control.startHotSync();
        QVERIFY(h.control.answer(true)); // CUSTOMER
        QVERIFY(h.control.answer(true)); // ORDER
        QTRY_COMPARE(h.control.requestLog(), (QStringList{"from CUSTOMER", "from ORDER", "to ORDER"}));
        QVERIFY(h.printStarted.tryAcquire(1, 5000));
        bool ticked = false;
        QTimer::singleShot(0, [&ticked] { ticked = true; });
        QTRY_VERIFY(ticked);
        QVERIFY(h.sequence->isPrinting());

        QVERIFY(h.control.answer(true)); // ORDER sent back
        h.control.endHotSync();
        QTest::qWait(50);
        QCOMPARE(h.control.requestLog().size(), 3);
        QVERIFY(!h.logText().contains("*****End Sync******"));

        h.printMayEnd.release();
        QTRY_VERIFY(!h.sequence->isPrinting());
        QCOMPARE(h.steps.calls.mid(1), (QStringList{"print", "confirmed"}));
        QTRY_VERIFY(h.logText().contains("*****End Sync******"));
    }

    void theUserTableFollowsThePrint()
    {
        OrderHotSync h;
        h.control.startHotSync();
        QVERIFY(h.control.answer(true));
        QVERIFY(h.control.answer(true));
        QTRY_COMPARE(h.control.outstanding(), 1);
        QVERIFY2(h.printStarted.tryAcquire(1, 5000), qPrintable(h.steps.calls.join(QLatin1Char(','))));
        QVERIFY(h.control.answer(true)); // ORDER sent back while the print runs
        QTest::qWait(50);
        QCOMPARE(h.control.outstanding(), 0);
        h.printMayEnd.release();
        QTRY_COMPARE(h.control.requestLog(), (QStringList{"from CUSTOMER", "from ORDER", "to ORDER", "from USERINFO"}));
        QVERIFY(h.control.answer(true));
        h.control.endHotSync();
        QTRY_VERIFY(h.logText().contains("Upload of Order: Successful\r\nEmail Order\r\n*****End Sync******"));
    }

    // A reprint asked for from the window reads the tables a HotSync would replace: the HotSync
    // waits for another try, and a second print waits for the first.
    void aHotSyncDuringAReprintIsRefused()
    {
        OrderHotSync h;
        QVERIFY(h.sequence->print([&h](MessageBoxes& boxes) { h.steps.printOrder(boxes); }));
        QVERIFY(h.printStarted.tryAcquire(1, 5000));
        QVERIFY(!h.sequence->print([](MessageBoxes&) {}));

        h.control.startHotSync();
        QCOMPARE(h.control.outstanding(), 0);
        h.control.endHotSync();
        h.printMayEnd.release();
        QTRY_VERIFY(h.logText().contains(
            "Error: A receipt is being printed; try the HotSync again when that is over\r\n*****End Sync******"));
        QCOMPARE(h.sequence->outcome().failedStep, QStringLiteral("a receipt was being printed"));
        // Once it is over, the next print may run.
        QTRY_VERIFY(!h.sequence->isPrinting());
        QVERIFY(h.sequence->print([](MessageBoxes&) {}));
    }
};

QTEST_MAIN(TestOrderSequence)
#include "test_order_sequence.moc"
