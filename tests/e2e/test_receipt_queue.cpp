#include "ReceiptHotSync.h"

#include <QPrinterInfo>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

// Receipts through a real CUPS queue: the ctest fixture print_queue_start makes a cups-pdf printer
// the desktop's default printer, and every job lands as a PDF file in its folder.
class TestReceiptQueue : public QObject
{
    Q_OBJECT

    const QString m_queue = QStringLiteral(PRINT_QUEUE);
    const QString m_landing = QStringLiteral("/var/spool/cups-pdf/") + m_queue;

    // The PDFs that landed, in the order of their jobs.
    QStringList landed() const
    {
        static const QRegularExpression job(QStringLiteral("job_(\\d+)"));
        QStringList files = QDir(m_landing).entryList({QStringLiteral("*.pdf")}, QDir::Files);
        std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
            return job.match(a).captured(1).toInt() < job.match(b).captured(1).toInt();
        });
        for (QString& file : files)
            file = QDir(m_landing).filePath(file);
        return files;
    }
    bool queueIsEmpty() const
    {
        QProcess lpstat;
        lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-o"), m_queue});
        return lpstat.waitForFinished() && lpstat.exitCode() == 0 && lpstat.readAllStandardOutput().trimmed().isEmpty();
    }
    // The texts of a landed PDF with their blanks taken out: the queue's PDF maker sets the spaced
    // letters of the title as one word. The blanks themselves are the unit tests' business.
    static QStringList textOf(const QString& pdf)
    {
        QString error;
        const QList<PdfPage> pages = PdfText::read(pdf, &error);
        if (!error.isEmpty())
            return {error};
        QStringList texts;
        for (const PdfPage& page : pages)
            texts += page.allTexts();
        return withoutBlanks(texts);
    }
    static QStringList withoutBlanks(QStringList texts)
    {
        for (QString& text : texts)
            text.remove(QLatin1Char(' '));
        return texts;
    }

private slots:
    void initTestCase()
    {
        // Here the queue is meant to exist: without it this test fails rather than passes unseen.
        QVERIFY2(QPrinterInfo::defaultPrinter().printerName() == m_queue,
                 qPrintable(QStringLiteral("The default printer is \"%1\", not the test queue %2. ctest sets it up "
                                           "through the fixture print_queue_start (scripts/print-queue.sh start), "
                                           "which needs cups, printer-driver-cups-pdf and root or sudo.")
                                .arg(QPrinterInfo::defaultPrinter().printerName(), m_queue)));
        QVERIFY2(QFileInfo(m_landing).isDir(), qPrintable(m_landing + QStringLiteral(" is missing")));
    }

    void hotSyncPrintsAndReprintReprints()
    {
        ReceiptHotSync quennet;
        QCOMPARE(quennet.prepare(), QString());
        quennet.start();
        auto* printReceipt = quennet.child<QCheckBox>("chkPrint");
        printReceipt->click();
        QVERIFY(printReceipt->isChecked());
        QCOMPARE(quennet.boxes.texts(), QStringList());

        const QStringList before = landed();
        QCOMPARE(quennet.sync(), 0);
        QCOMPARE(quennet.boxes.texts(), QStringList());
        QVERIFY2(quennet.log().contains(QStringLiteral("Upload of Order: Successful\r\nEmail Order\r\n")),
                 qPrintable(quennet.log()));
        // One job per customer, each landing as a PDF whose text is that customer's acknowledgment.
        QTRY_VERIFY_WITH_TIMEOUT(landed().size() == before.size() + 2 && queueIsEmpty(), 90000);
        const QStringList printed = landed().mid(before.size());
        const QList<QStringList> expected = ReceiptHotSync::expectedReceipts();
        QCOMPARE(textOf(printed.at(0)), withoutBlanks(expected.at(0)));
        QCOMPARE(textOf(printed.at(1)), withoutBlanks(expected.at(1)));

        quennet.child<QPushButton>("ReprintOrder")->click();
        QCOMPARE(quennet.boxes.texts(), QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(landed().size() == before.size() + 4 && queueIsEmpty(), 90000);
        const QStringList reprinted = landed().mid(before.size() + 2);
        QCOMPARE(textOf(reprinted.at(0)), withoutBlanks(expected.at(0)));
        QCOMPARE(textOf(reprinted.at(1)), withoutBlanks(expected.at(1)));
    }
};

QTEST_MAIN(TestReceiptQueue)
#include "test_receipt_queue.moc"
