/*
 * Walks one ReceiptHotSync through ticking the print box, syncing and reprinting without a default
 * printer, and expects each step to give the same single message while the sync still completes.
 */
#include "ReceiptHotSync.h"

#include <QPrinterInfo>
#include <QTest>

// A desktop without any printer: ctest points CUPS_SERVER at a scheduler that does not exist.
class TestReceiptNoPrinter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failure in initTestCase() makes Qt Test skip the test functions, so nothing below runs
        // against a real printer.
        QVERIFY2(QPrinterInfo::defaultPrinter().isNull(),
                 "A default printer is there; this test runs with CUPS_SERVER pointing at no scheduler.");
    }

    void theBoxSaysSoAndTheHotSyncGoesOn()
    {
        ReceiptHotSync quennet;
        QCOMPARE(quennet.prepare(), QString());
        quennet.start();
        const QString noPrinter = QStringLiteral(
            "No printer is set up. Add a printer in the desktop's printer settings and make it the default printer.");
        auto* printReceipt = quennet.child<QCheckBox>("chkPrint");
        printReceipt->click();
        QVERIFY(!printReceipt->isChecked());
        QCOMPARE(quennet.boxes.texts(), QStringList{noPrinter});

        // Ticked while a printer was there, which is gone by the HotSync.
        quennet.boxes.clear();
        // Unlike click(), setChecked() emits no clicked() signal.
        printReceipt->setChecked(true);
        QCOMPARE(quennet.sync(), 0);
        QCOMPARE(quennet.boxes.texts(), QStringList{noPrinter});
        // The log must run on to the end marker: a missing printer leaves upload and email
        // untouched.
        QVERIFY2(quennet.log().contains(QStringLiteral("BuildOrderList2(): Successful\r\nUpload of Order: "
                                                       "Successful\r\nEmail Order\r\n*****End Sync******\r\n")),
                 qPrintable(quennet.log()));
        QVERIFY(QFileInfo::exists(quennet.orders + QStringLiteral("/sales1-2.txt")));

        quennet.boxes.clear();
        quennet.child<QPushButton>("ReprintOrder")->click();
        // Polls while running the event loop, so the message may also arrive after click() has
        // returned.
        QTRY_COMPARE(quennet.boxes.texts(), QStringList{noPrinter});
    }
};

QTEST_MAIN(TestReceiptNoPrinter)
#include "test_receipt_no_printer.moc"
