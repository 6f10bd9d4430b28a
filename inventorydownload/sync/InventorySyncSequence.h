#pragma once

#include "SyncSequence.h"

#include <QDateTime>
#include <QString>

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
};

// The table builders; each appends its own lines to the log and reports success.
class InventoryBuilders
{
public:
    virtual ~InventoryBuilders() = default;
    virtual bool buildParts(SyncLog& log) = 0;
    virtual bool buildCustomers(SyncLog& log) = 0;
};

// The inventory HotSync over m_iSyncStep: parts built and sent, alternate parts sent, customers
// built and sent. A failed build or transfer sends nothing further.
class InventorySyncSequence : public SyncSequence
{
    Q_OBJECT
public:
    enum Step : qint16 { Idle = 0, PartsSent = 1, AltPartsSent = 2, CustomersSent = 3, Stopped = 4 };

    struct Context
    {
        QString workPath; // szWorkPath, ending in '/'
        int major = 0;
        int minor = 0;
    };

    InventorySyncSequence(SyncControl& control, SyncLog& log, InventorySyncView& view, InventoryBuilders& builders,
                          MessageBoxes& boxes, const class Clock& clock, Context context, QObject* parent = nullptr);

    qint16 step() const { return m_iSyncStep; }
    // BuildParts, at the start of a HotSync or from the menu: a failure sets the failure step, so a
    // HotSync in progress sends nothing further.
    bool buildParts();
    // When the HotSync in progress started (g_vSyncDate, g_vSyncTime).
    QDateTime syncStarted() const { return m_syncStarted; }

protected:
    void hotSyncStarted() override;
    void transferFinished(bool success) override;
    void hotSyncEnded() override;

private:
    void send(const QString& name, Step next);

    SyncLog& m_log;
    InventorySyncView& m_view;
    InventoryBuilders& m_builders;
    MessageBoxes& m_boxes;
    const Clock& m_clock;
    Context m_context;
    qint16 m_iSyncStep = Idle;
    QDateTime m_syncStarted;
};
