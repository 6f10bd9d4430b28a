/*
 * Builds the upload window's controls and turns clicks into calls on the order sequence and the
 * deliveries. Both are null until attach() supplies them, so it has to run before a receipt, the
 * waiting files or the settings dialog's result can be handled. Reprints and PDF receipts take one
 * path: each is wrapped as a job and goes through printReceipts(), which refuses it while a
 * HotSync or another receipt is under way. The settings are held by reference, so the settings
 * dialog, the path check and the displayed file name work on the same values.
 */
#include "UploadWindow.h"

#include "AboutBox.h"
#include "FolderPaths.h"
#include "MessageBoxes.h"
#include "OrderDeliveries.h"
#include "ReceiptPrinting.h"
#include "SaveFilePicker.h"
#include "SyncControl.h"
#include "SyncOutcomeLine.h"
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

// The base class is initialised before the members, so it reads boxes and logViewer from services
// before that is moved into m_services.
UploadWindow::UploadWindow(UploadServices services, UploadSettings& settings, SyncLog& syncLog,
                           OrderSyncSequence::Context context, QWidget* parent)
    : SyncMainWindow(services.boxes, services.logViewer, parent), m_services(std::move(services)), m_settings(settings),
      m_context(std::move(context)), m_syncLog(syncLog)
{
    setObjectName(QStringLiteral("Upload"));
    setWindowTitle(caption());
    buildWidgets();
    buildMenus();
    centreOnScreen();
    // The factory runs later, whenever the dialog is wanted, so it may use m_sequence in the
    // handler although the pointer is still null here.
    setSettingsDialogFactory([this](QWidget* owner) {
        auto* dialog = new UploadSettingsDialog(m_settings, m_services.version, m_services.settings, m_services.boxes,
                                                m_services.folders, owner);
        connect(dialog, &UploadSettingsDialog::settingsChanged, this, [this](bool outPathValid) {
            // The stored index is that of the last file, so the name shown is for one more: index
            // 41 shows the name for 42. The cast comes before the addition so that the sum is made
            // in 64 bits. The name is refreshed after a refused path too.
            showNextOrderFileName(m_sequence->orderFileName(qint64(m_settings.m_lFileIndex) + 1));
            outPathValid ? SetReadyMessage() : SetInvalidMessage();
        });
        return dialog;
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
    // clicked comes from the user only, unlike toggled, so chkPrintClicked() can clear the box
    // itself without being called again.
    connect(chkPrint, &QCheckBox::clicked, this, &UploadWindow::chkPrintClicked);
    ReprintOrder = new QPushButton(QStringLiteral("&Reprint receipt"), central);
    ReprintOrder->setObjectName(QStringLiteral("ReprintOrder"));
    // The job reports through the MessageBoxes it is given, not through m_services.boxes, because
    // it does not run on the window's thread.
    connect(ReprintOrder, &QPushButton::clicked, this,
            [this] { printReceipts([this](MessageBoxes& boxes) { m_services.orderSteps.printOrder(boxes); }); });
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
    // The log's path is passed as a function, not as a value fixed while the menu is being built.
    QMenu* options = addOptionsMenu([this] { return m_syncLog.filePath(); });
    // For offices without a printer at the PC that syncs: the same receipts, as a file.
    mnuSaveReceiptPdf =
        options->addAction(QStringLiteral("Save Receipt as &PDF..."), this, &UploadWindow::saveReceiptAsPdf);
    // Kept as a member because it is enabled and disabled together with ReprintOrder: both need an
    // order table.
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

// The pointers are set first because the calls below use them. The signal reports later changes
// only, so showWaiting() is also called once here for files left waiting from before.
void UploadWindow::attach(OrderSyncSequence& sequence, OrderDeliveries& deliveries, bool hasOrderTable)
{
    m_sequence = &sequence;
    m_deliveries = &deliveries;
    connect(m_deliveries, &OrderDeliveries::waitingChanged, this, &UploadWindow::showWaiting);
    showNextOrderFileName(m_sequence->orderFileName(qint64(m_settings.m_lFileIndex) + 1));
    ReprintOrder->setEnabled(hasOrderTable);
    mnuSaveReceiptPdf->setEnabled(hasOrderTable);
    showStatus(QStringLiteral("Do HotSync to begin"));
    showWaiting();
}

// An empty text means that nothing waits, and it hides the label.
void UploadWindow::showWaiting()
{
    const QString text = m_deliveries->waitingText();
    lblWaiting->setText(text);
    lblWaiting->setVisible(!text.isEmpty());
}

// A running HotSync and a delivery already in progress are each refused with their own message
// before sendWaiting() is tried. Its false result brings up the warning that points to the sync
// log.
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

// The check also changes the shared setting: "orders" becomes "orders/", while a path that already
// ends in a slash stays as it is. The result is false for a path that does not exist or that names
// a file.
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

// Undoes the disabling done by attach() when there was no order table at the start.
void UploadWindow::enableReprint()
{
    ReprintOrder->setEnabled(true);
    mnuSaveReceiptPdf->setEnabled(true);
}

// Only ticking needs a printer. Without a default one the user is told the reason that
// hasDefaultPrinter() put into description, and the box is cleared again, so a box ticked by hand
// stays ticked only if a printer was found.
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
    // An empty path means that no file was chosen, and nothing is printed or asked.
    if (path.isEmpty())
        return;
    if (QFileInfo::exists(path)) {
        const MessageAnswer answer =
            m_services.boxes.show({MessageIcon::Question, QString(),
                                   QStringLiteral("%1 already exists. Replace it?").arg(QDir::toNativeSeparators(path)),
                                   MessageButtons::YesNoCancel});
        // No and Cancel both end here and leave the existing file untouched.
        if (answer != MessageAnswer::Yes)
            return;
    }
    // The job can outlive this call, so the path and the work folder are captured as copies. The
    // printing service and the clock are captured by reference to the service objects themselves,
    // not to anything local.
    printReceipts([&printing = m_services.printers, workPath = m_context.workPath, path, &clock = m_services.clock](
                      MessageBoxes& boxes) { printing.saveAsPdf(workPath, path, boxes, clock); });
}

// The HotSync is checked first. After that, print() itself decides whether the job is taken: false
// means that another receipt still occupies the sequence, and this job is dropped, not queued, so
// the user has to ask again.
void UploadWindow::printReceipts(std::function<void(MessageBoxes&)> job)
{
    if (isHotSyncRunning())
        m_services.boxes.tell(QStringLiteral("A HotSync is running: try again when it has ended."));
    else if (!m_sequence->print(std::move(job)))
        m_services.boxes.tell(QStringLiteral("A receipt is being printed: try again when that is over."));
}
