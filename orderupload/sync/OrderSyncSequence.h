#pragma once

#include "OrderHandover.h"
#include "SyncOutcome.h"
#include "SyncSequence.h"

#include <QString>

#include <functional>
#include <memory>

class BackgroundWork;
class DeliveryMethod;
class OrderDeliveries;
class SettingsStore;
class SyncControl;
class SyncLog;
class MessageBoxes;
struct UploadSettings;

// What the sequence asks of the main window.
class OrderSyncView
{
public:
    virtual ~OrderSyncView() = default;
    virtual bool isSettingsDialogShown() const = 0;
    virtual void showStatus(const QString& text) = 0;
    virtual void showNextOrderFileName(const QString& name) = 0;
    virtual bool isPrintReceiptTicked() const = 0;
    virtual void enableReprint() = 0;
    virtual void checkSettings() = 0;
    // What the last HotSync did; an empty outcome while one runs.
    virtual void showSyncOutcome(const SyncOutcome&) {}
    // How far the step named by what has gone; an empty what once the HotSync is over.
    virtual void showProgress(const QString& /*what*/, qint64 /*done*/, qint64 /*total*/) {}
};

// The steps of a HotSync that work on the order file once it is received.
class OrderSteps
{
public:
    virtual ~OrderSteps() = default;
    // BuildOrderList2 and all that must be ready before anything goes back to the handheld: the
    // order file (unless every order line is in an earlier one), its deliveries in the outbox and
    // the order table that replaces the handheld's.
    // May run off the window's thread: it shows its boxes only through boxes.
    virtual OrderBuild buildOrderList(const OrderHandoverRequest& request, SyncLog& log, MessageBoxes& boxes) = 0;
    // The handheld has applied the order table sent back.
    virtual void orderTableConfirmed(const QString& deviceName, SyncLog& log) = 0;
    // The acknowledgments of the order table in the data folder, on the default printer. Runs off
    // the window's thread: it shows its boxes only through boxes.
    virtual void printOrder(MessageBoxes& boxes) = 0;
    // The ways an order file leaves the PC, in the order they run.
    virtual QList<DeliveryMethod*> deliveryMethods() = 0;
};

// The order HotSync as a chain of sync control notifications over m_iSyncStep: customer table in,
// order table in, order file built, empty order table out (only then are the handheld's orders
// gone), user table in, e-mail and FTP.
class OrderSyncSequence : public SyncSequence
{
    Q_OBJECT
public:
    enum Step : qint16
    {
        Idle = 0,
        CustomersRequested = 1,
        OrdersRequested = 3,
        OrderTableSent = 4,
        UserInfoRequested = 5,
        Stopped = 13
    };

    struct Context
    {
        QString workPath; // szWorkPath, ending in '/'
        QString userName; // m_sUserName: login name and "-"
        int major = 0;
        int minor = 0;
    };

    OrderSyncSequence(SyncControl& control, UploadSettings& settings, SettingsStore& store, SyncLog& log,
                      OrderSyncView& view, OrderSteps& steps, OrderDeliveries& deliveries, MessageBoxes& boxes,
                      Context context, QObject* parent = nullptr, BackgroundWork* work = nullptr);
    ~OrderSyncSequence() override;

    qint16 step() const { return m_iSyncStep; }
    // What the last HotSync did: the order file written and its lines, or the step that failed.
    const SyncOutcome& outcome() const { return m_outcome; }

    // The order file name as the window shows it: the output folder as it stands, user and index.
    QString orderFileName(qint64 index) const;
    // The order file itself, with exactly one separator after the output folder.
    QString orderFilePath(qint32 index) const;

    // Runs a receipt print (or a receipt saved as a file) off the window's thread; the boxes it asks
    // are shown once it is over. False, and nothing runs, while another print or a HotSync runs.
    bool print(std::function<void(MessageBoxes&)> job);
    bool isPrinting() const { return m_printing; }

protected:
    void hotSyncStarted() override;
    void transferFinished(bool success) override;
    void hotSyncEnded() override;

private:
    void appendLog(const QString& line);
    // The order file built off the window's thread; the HotSync goes on with what it gave.
    void buildOrderFile();
    void orderFileBuilt(const OrderBuild& built);
    void finishHotSync();
    // What follows the order table sent back: the user table, once the HotSync's print is over.
    void requestUserTable();
    void startPrint(std::function<void(MessageBoxes&)> job);
    void showProgress(qint64 done, qint64 total);
    // Logs line and stops the HotSync; step names what failed, for the outcome.
    void stop(const QString& line, const QString& step);
    bool removeReceivedFile(const QString& name);
    void receive(const QString& name, Step next);
    void send(const QString& name, Step next);
    bool advanceFileIndex();

    UploadSettings& m_settings;
    SettingsStore& m_store;
    SyncLog& m_log;
    OrderSyncView& m_view;
    OrderSteps& m_steps;
    OrderDeliveries& m_deliveries;
    MessageBoxes& m_boxes;
    Context m_context;
    qint16 m_iSyncStep = Idle;
    bool m_bEmailFailed = false;
    // Every failed delivery is announced at the end like a failed e-mail, not passed over in silence.
    QStringList m_failedMessages;
    QString m_orderFile;  // the order file of the HotSync in progress
    QString m_deviceName; // the handheld of the HotSync in progress
    bool m_orderFileWritten = false;
    SyncOutcome m_outcome;
    bool m_complete = false; // the user table came, so every table was exchanged
    std::unique_ptr<BackgroundWork> m_ownWork;
    BackgroundWork& m_work;
    bool m_building = false;
    QString m_progressStep;    // what the progress bar shows, e.g. "Sending ORDER.MDB"; empty: it stays put
    bool m_endPending = false; // the HotSync ended while the order file was built or receipts printed
    bool m_printing = false;
    bool m_inHotSync = false;
    // The print reads the user table as it was before this HotSync: the new one is asked for after it.
    bool m_userTablePending = false;
};
