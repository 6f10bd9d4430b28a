#include "UploadWindow.h"

#include "AboutBox.h"
#include "AcknowledgmentPrinter.h"
#include "FolderPaths.h"
#include "MessageBoxes.h"
#include "OrderDeliveries.h"
#include "OrderFileName.h"
#include "PrinterCheck.h"
#include "SaveFilePicker.h"
#include "SyncControl.h"
#include "SyncOutcomeLine.h"
#include "TableFiles.h"
#include "UploadSettingsDialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

UploadWindow::UploadWindow(UploadServices services, QWidget* parent)
    : SyncMainWindow(services.boxes, services.logViewer, parent), m_services(std::move(services)),
      m_syncLog(m_services.applicationFolder, m_services.clock)
{
    setObjectName(QStringLiteral("Upload"));
    setWindowTitle(caption());
    buildWidgets();
    buildMenus();
    m_services.syncControl.setObjectName(QStringLiteral("SFrmAX601"));
    load();
    setSettingsDialogFactory([this](QWidget* owner) {
        return new UploadSettingsDialog(*this, m_services.settings, m_services.boxes, m_services.folders, owner);
    });
}

UploadWindow::~UploadWindow() = default;

void UploadWindow::buildWidgets()
{
    auto* central = new QWidget(this);
    auto* label = new QLabel(QStringLiteral("&Next Order File Name: "), central);
    label->setObjectName(QStringLiteral("Label1"));
    txtOFileName = new QLineEdit(central);
    txtOFileName->setObjectName(QStringLiteral("txtOFileName"));
    txtOFileName->setReadOnly(true);
    txtOFileName->setMinimumWidth(260);
    label->setBuddy(txtOFileName);
    chkPrint = new QCheckBox(QStringLiteral("&Print a receipt."), central);
    chkPrint->setObjectName(QStringLiteral("chkPrint"));
    connect(chkPrint, &QCheckBox::clicked, this, &UploadWindow::chkPrintClicked);
    ReprintOrder = new QPushButton(QStringLiteral("&Reprint receipt"), central);
    ReprintOrder->setObjectName(QStringLiteral("ReprintOrder"));
    connect(ReprintOrder, &QPushButton::clicked, this, [this] { m_services.orderSteps.printOrder(); });
    auto* quit = new QPushButton(QStringLiteral("&Quit"), central);
    quit->setObjectName(QStringLiteral("Quit"));
    connect(quit, &QPushButton::clicked, qApp, &QCoreApplication::quit);

    auto* layout = new QGridLayout(central);
    layout->addWidget(label, 0, 0);
    layout->addWidget(txtOFileName, 0, 1, 1, 2);
    layout->addWidget(chkPrint, 1, 0);
    layout->addWidget(ReprintOrder, 1, 1);
    layout->addWidget(quit, 1, 2);
    layout->addWidget(statusLabel(), 2, 0, 1, 3);
    layout->addWidget(outcomeLine(), 3, 0, 1, 3);
    // Moves while a HotSync writes the order file and sends the order table back; empty otherwise.
    layout->addWidget(progressBar(), 4, 0, 1, 3);
    // Order files whose e-mail or FTP delivery has not happened yet; hidden when none waits.
    lblWaiting = new QLabel(central);
    lblWaiting->setObjectName(QStringLiteral("lblWaiting"));
    lblWaiting->setWordWrap(true);
    lblWaiting->hide();
    layout->addWidget(lblWaiting, 5, 0, 1, 3);
    layout->setColumnStretch(1, 1);
    setCentralWidget(centredColumn(central, this));
    // The read-only name is there to be read; the first thing to act on is the receipt option.
    chkPrint->setFocus();
}

void UploadWindow::buildMenus()
{
    QMenu* options = addOptionsMenu([this] { return m_syncLog.filePath(); });
    // For offices without a printer at the PC that syncs: the same receipts, as a file.
    mnuSaveReceiptPdf =
        options->addAction(QStringLiteral("Save Receipt as &PDF..."), this, &UploadWindow::saveReceiptAsPdf);
    mnuSaveReceiptPdf->setObjectName(QStringLiteral("mnuSaveReceiptPdf"));
    options->addAction(QStringLiteral("Send &Waiting Order Files"), this, &UploadWindow::sendWaitingOrderFiles)
        ->setObjectName(QStringLiteral("mnuSendWaiting"));
    auto* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    auto* about = help->addAction(QStringLiteral("&About Quennet"), this, [this] {
        AboutBox::showFor(this, QStringLiteral("Quennet"), m_services.version,
                          QStringLiteral("This application is used to sync your order with the Ambrane."),
                          m_context.workPath);
    });
    about->setObjectName(QStringLiteral("mnuAbout"));
}

void UploadWindow::load()
{
    centreOnScreen();
    m_settings = UploadSettings::load(m_services.settings);
    m_context.major = m_services.version.major;
    m_context.minor = m_services.version.minor;
    m_context.workPath = FolderPaths::withTrailingSeparator(m_services.applicationFolder);
    if (!QFileInfo(FolderPaths::resolve(m_context.workPath + TableFiles::emptyFolder())).isDir())
        m_services.boxes.tell(QStringLiteral("Error: can't find Empty folder"));
    m_context.userName = OrderFileName::userPrefix(m_services.loginName);
    m_deliveries = new OrderDeliveries(m_context.workPath, m_services.orderSteps.deliveryMethods(), m_settings,
                                       m_services.clock, *this, this);
    connect(m_deliveries, &OrderDeliveries::waitingChanged, this, &UploadWindow::showWaiting);
    m_sequence =
        new OrderSyncSequence(m_services.syncControl, m_settings, m_services.settings, m_syncLog, *this,
                              m_services.orderSteps, *m_deliveries, m_services.boxes, m_context, this, m_services.work);
    showNextOrderFileName(m_sequence->orderFileName(qint64(m_settings.m_lFileIndex) + 1));
    ReprintOrder->setEnabled(QFileInfo::exists(FolderPaths::resolve(m_context.workPath + TableFiles::orders())));
    mnuSaveReceiptPdf->setEnabled(ReprintOrder->isEnabled());
    m_services.syncControl.setEnabled(true);
    showStatus(QStringLiteral("Do HotSync to begin"));
    showWaiting();
    // What an earlier run left waiting goes out once the window is up.
    QTimer::singleShot(0, m_deliveries, [this] { m_deliveries->sendWaiting(); });
}

void UploadWindow::showWaiting()
{
    const QString text = m_deliveries->waitingText();
    lblWaiting->setText(text);
    lblWaiting->setVisible(!text.isEmpty());
}

void UploadWindow::sendWaitingOrderFiles()
{
    if (isHotSyncRunning()) {
        m_services.boxes.tell(
            QStringLiteral("A HotSync is running: the waiting order files are sent when it has ended."));
        return;
    }
    if (m_deliveries->isBusy()) {
        m_services.boxes.tell(QStringLiteral("The waiting order files are being sent."));
        return;
    }
    if (!m_deliveries->sendWaiting())
        m_services.boxes.tell(QStringLiteral("Some order files are still waiting to be sent. Check sync log for "
                                             "details."),
                              MessageIcon::Warning);
}

void UploadWindow::checkSettings()
{
    runSettingsCheck([this] {
        // An empty folder becomes the root, as a lone separator.
        if (!m_settings.m_sOutPath.endsWith(QLatin1Char('/')))
            m_settings.m_sOutPath += QLatin1Char('/');
        return QFileInfo(m_settings.m_sOutPath).isDir();
    });
}

void UploadWindow::showNextOrderFileName(const QString& name)
{
    txtOFileName->setText(name);
}

bool UploadWindow::isPrintReceiptTicked() const
{
    return chkPrint->isChecked();
}

void UploadWindow::enableReprint()
{
    ReprintOrder->setEnabled(true);
    mnuSaveReceiptPdf->setEnabled(true);
}

void UploadWindow::chkPrintClicked(bool ticked)
{
    if (!ticked)
        return;
    QString description;
    if (!m_services.printers.hasDefaultPrinter(&description)) {
        m_services.boxes.tell(description);
        chkPrint->setChecked(false);
    }
}

void UploadWindow::saveReceiptAsPdf()
{
    const QString suggested = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                  .filePath(QStringLiteral("Receipt.pdf"));
    const QString path =
        m_services.receiptFilePicker.chooseSaveFile(this, QStringLiteral("Save Receipt as PDF"), suggested,
                                                    QStringLiteral("PDF files (*.pdf)"), QStringLiteral("pdf"));
    if (path.isEmpty())
        return;
    if (QFileInfo::exists(path)) {
        const MessageAnswer answer =
            m_services.boxes.show({MessageIcon::Question, QString(),
                                   QStringLiteral("%1 already exists. Replace it?").arg(QDir::toNativeSeparators(path)),
                                   MessageButtons::YesNoCancel});
        if (answer != MessageAnswer::Yes)
            return;
    }
    AcknowledgmentPrinter::saveAsPdf(m_context.workPath, path, m_services.boxes, m_services.clock);
}
