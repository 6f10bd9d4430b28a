#pragma once

#include "SyncOutcome.h"
#include "SyncSequence.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>

class BackgroundWork;
class MessageBoxes;
class SyncControl;
class SyncLog;

// What the sequence asks of the main window.
class InventorySyncView
{
public:
    virtual ~InventorySyncView() = default;
    virtual bool isSettingsDialogShown() const = 0;
    virtual void showStatus(const QString& text) = 0;
    virtual void checkSettings() = 0;
    // What the last HotSync did; an empty outcome while one runs.
    virtual void showSyncOutcome(const SyncOutcome&) {}
    // How far the step named by what has come: done of total (bytes); an empty what when idle.
    virtual void showProgress(const QString& /*what*/, qint64 /*done*/, qint64 /*total*/) {}
};

// The table builders; each appends its own lines to the log and reports success.
class InventoryBuilders
{
public:
    // How much of its export a build has read: bytes of the export's size.
    using Progress = std::function<void(qint64 read, qint64 size)>;

    virtual ~InventoryBuilders() = default;
    virtual bool buildParts(SyncLog& log) = 0;
    virtual bool buildCustomers(SyncLog& log) = 0;
    // Called on the window's thread right before a build, which may then run on another thread:
    // what the build needs of the window is taken here.
    virtual void beforeBuild() {}

    // Where the builds report their reading; the sequence sets it.
    void setProgress(Progress progress) { m_progress = std::move(progress); }
    const Progress& progress() const { return m_progress; }

private:
    Progress m_progress;
};

// The inventory HotSync over m_iSyncStep: parts built and sent, alternate parts sent, customers
// built and sent. A failed build or transfer sends nothing further.
class InventorySyncSequence : public SyncSequence
{
    Q_OBJECT
public:
    // Each step lasts until the next begins: building the parts tables, then sending PARTS.MDB;
    // sending ALT_PART.MDB, then building the customer table; sending CUSTOMER.mdb.
    enum Step : qint16
    {
        Idle = 0,
        PartsBuiltAndSent = 1,
        AltPartsSent = 2,
        CustomersSent = 3,
        Stopped = 4
    };

    struct Context
    {
        QString workPath; // szWorkPath, ending in '/'
        int major = 0;
        int minor = 0;
    };

    // work: where the builds run (off the window's thread in the program); none: on the calling thread.
    InventorySyncSequence(SyncControl& control, SyncLog& log, InventorySyncView& view, InventoryBuilders& builders,
                          MessageBoxes& boxes, const class Clock& clock, Context context, QObject* parent = nullptr,
                          BackgroundWork* work = nullptr);
    ~InventorySyncSequence() override;

    qint16 step() const { return m_iSyncStep; }
    // BuildParts, at the start of a HotSync or from the menu: a failure sets the failure step, so a
    // HotSync in progress sends nothing further. done follows with the outcome once the build is over.
    void buildParts(std::function<void(bool)> done);
    // A build is running (a HotSync's or one asked for from the menu).
    bool isBuilding() const { return m_building; }
    // When the HotSync in progress started (g_vSyncDate, g_vSyncTime).
    QDateTime syncStarted() const { return m_syncStarted; }
    // What the last HotSync did: the tables sent with their row counts, or the step that failed.
    const SyncOutcome& outcome() const { return m_outcome; }

protected:
    void hotSyncStarted() override;
    void transferFinished(bool success) override;
    void hotSyncEnded() override;

private:
    void send(const QString& name, Step next);
    void fail(const QString& step);
    void sent();
    void showProgress(qint64 done, qint64 total);
    // Runs a build off the window's thread; its log lines join the entry when it is over.
    // Runs builder off the window's thread, then counts the rows of the tables named in counted there
    // too (a table of millions of rows takes a while), then next on the window's thread.
    void build(std::function<bool(InventoryBuilders&, SyncLog&)> builder, const QStringList& counted,
               std::function<void(bool)> next);
    void finishHotSync();

    SyncLog& m_log;
    InventorySyncView& m_view;
    InventoryBuilders& m_builders;
    MessageBoxes& m_boxes;
    const Clock& m_clock;
    Context m_context;
    qint16 m_iSyncStep = Idle;
    QDateTime m_syncStarted;
    SyncOutcome m_outcome;
    QStringList m_tablesSent;           // with their row counts
    QString m_sending;                  // the table on its way, and its rows
    qint64 m_sendingRows = -1;          // -1 when they could not be counted
    QHash<QString, qint64> m_rowCounts; // the rows of each table built, counted after its build
    QString m_progressStep;             // what the progress bar shows, e.g. "Sending PARTS.MDB"
    std::unique_ptr<BackgroundWork> m_ownWork;
    BackgroundWork& m_work;
    bool m_building = false;
    bool m_endPending = false; // the HotSync ended while a build ran: its end follows the build
};
