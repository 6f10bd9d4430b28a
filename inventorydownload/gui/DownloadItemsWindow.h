#pragma once

#include "AppInfo.h"
#include "InventorySyncSequence.h"
#include "SyncLog.h"

#include "SyncMainWindow.h"

class BackgroundWork;
class Clock;
class FolderBrowser;
class LogViewerLauncher;
class MessageBoxes;
class QAction;
class SettingsStore;
class SyncControl;

// What Pellory's main window stands on; tests hand in fakes.
struct DownloadServices
{
    SyncControl& syncControl;
    MessageBoxes& boxes;
    FolderBrowser& folders;
    LogViewerLauncher& logViewer;
    const Clock& clock;
    SettingsStore& settings;
    InventoryBuilders& builders;
    QString applicationFolder;
    ProgramVersion version;
    // Where the builds run: off the window's thread in the program; none runs them in place.
    BackgroundWork* work = nullptr;
};

// Pellory's main window "Download Inventory List to Palm": the status line, the menus, and the
// inventory HotSync through its InventorySyncSequence.
class DownloadItemsWindow : public SyncMainWindow, public InventorySyncView
{
    Q_OBJECT
public:
    static QString caption() { return QStringLiteral("Download Inventory List to Palm"); }

    explicit DownloadItemsWindow(DownloadServices services, QWidget* parent = nullptr);
    ~DownloadItemsWindow() override;

    // Members the settings dialog works on.
    QString m_sPartsPath;
    QString m_sCustomersPath;
    QString partsFullPath() const;    // m_sPartsFullPath: "parts.txt" in the parts folder
    QString customerFullPath() const; // m_sCustomerFullPath: "customers.txt" in the customer folder
    QString workPath() const { return m_context.workPath; }
    ProgramVersion version() const { return m_services.version; }
    bool uploadTables() const { return m_uploadTables; }
    const InventorySyncSequence& sequence() const { return *m_sequence; }
    SyncLog& syncLog() { return m_syncLog; }

    // InventorySyncView
    bool isSettingsDialogShown() const override { return SyncMainWindow::isSettingsDialogShown(); }
    void showStatus(const QString& text) override { SyncMainWindow::showStatus(text); }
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
    void load();
    void mnuBuildPartsClicked();

    DownloadServices m_services;
    InventorySyncSequence::Context m_context;
    SyncLog m_syncLog;
    InventorySyncSequence* m_sequence = nullptr;
    bool m_uploadTables = false; // g_bUploadTables: shown as a check mark, read by nothing else

    QAction* mnuLastTables = nullptr;
};
