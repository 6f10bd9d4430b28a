#pragma once

#include "AppInfo.h"
#include "OrderSyncSequence.h"
#include "SyncLog.h"
#include "UploadSettings.h"

#include "SyncMainWindow.h"

class BackgroundWork;
class Clock;
class FolderBrowser;
class LogViewerLauncher;
class MessageBoxes;
class ReceiptPrinting;
class QCheckBox;
class QLineEdit;
class QAction;
class QLabel;
class OrderDeliveries;
class QPushButton;
class SaveFilePicker;
class SettingsStore;
class SyncControl;

// What Quennet's main window stands on; tests hand in fakes.
struct UploadServices
{
    SyncControl& syncControl;
    MessageBoxes& boxes;
    FolderBrowser& folders;
    LogViewerLauncher& logViewer;
    const Clock& clock;
    SettingsStore& settings;
    ReceiptPrinting& printers; // checks the default printer, saves receipts as PDF
    OrderSteps& orderSteps;
    QString applicationFolder;
    QString loginName;
    ProgramVersion version;
    SaveFilePicker& receiptFilePicker; // where "Save Receipt as PDF..." writes
    // Where the order file is built: off the window's thread in the program; none builds it in place.
    BackgroundWork* work = nullptr;
};

// Quennet's main window "Upload Order Data": the next order file name, the receipt options, the
// status line and the menus; HotSyncs run through its OrderSyncSequence.
class UploadWindow : public SyncMainWindow, public OrderSyncView
{
    Q_OBJECT
public:
    static QString caption() { return QStringLiteral("Upload Order Data"); }

    // Shows settings and log as the program holds them; the sequence comes with attach().
    UploadWindow(UploadServices services, UploadSettings& settings, SyncLog& syncLog,
                 OrderSyncSequence::Context context, QWidget* parent = nullptr);
    ~UploadWindow() override;

    // The HotSync's sequence and the deliveries the window's buttons and menus drive; hasOrderTable:
    // an order table of an earlier HotSync is there to print again.
    void attach(OrderSyncSequence& sequence, OrderDeliveries& deliveries, bool hasOrderTable);

    // What the window shows, for its tests.
    UploadSettings& settings() { return m_settings; }
    const OrderSyncSequence& sequence() const { return *m_sequence; }

    // OrderSyncView
    bool isSettingsDialogShown() const override { return SyncMainWindow::isSettingsDialogShown(); }
    void showStatus(const QString& text) override { SyncMainWindow::showStatus(text); }
    void showNextOrderFileName(const QString& name) override;
    bool isPrintReceiptTicked() const override;
    void enableReprint() override;
    void checkSettings() override;
    bool isHotSyncRunning() const override { return m_sequence && m_sequence->isHotSyncRunning(); }
    void showSyncOutcome(const SyncOutcome& outcome) override { SyncMainWindow::showSyncOutcome(outcome); }
    void showProgress(const QString& what, qint64 done, qint64 total) override
    {
        SyncMainWindow::showProgress(what, done, total);
    }

private:
    void buildWidgets();
    void buildMenus();
    void chkPrintClicked(bool ticked);
    void saveReceiptAsPdf();
    // A reprint or a receipt saved as a file: off the window's thread, one at a time, never during a HotSync.
    void printReceipts(std::function<void(MessageBoxes&)> job);
    void sendWaitingOrderFiles();
    void showWaiting();

    UploadServices m_services;
    UploadSettings& m_settings;
    OrderSyncSequence::Context m_context;
    SyncLog& m_syncLog;
    OrderDeliveries* m_deliveries = nullptr;
    OrderSyncSequence* m_sequence = nullptr;
    QLabel* lblWaiting = nullptr;

    QLineEdit* txtOFileName = nullptr;
    QCheckBox* chkPrint = nullptr;
    QPushButton* ReprintOrder = nullptr;
    QAction* mnuSaveReceiptPdf = nullptr;
};
