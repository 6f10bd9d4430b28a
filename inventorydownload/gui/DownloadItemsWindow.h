#pragma once

#include "AppInfo.h"
#include "ExportFolders.h"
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
    // The builds from the exports; none: the program's own, from the export files.
    InventoryBuilders* builders;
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

    // Shows the export folders and the log as the program holds them; the sequence comes with attach().
    DownloadItemsWindow(DownloadServices services, ExportFolders& folders, SyncLog& syncLog,
                        InventorySyncSequence::Context context, QWidget* parent = nullptr);
    ~DownloadItemsWindow() override;

    // The HotSync's sequence that the window's menus drive.
    void attach(InventorySyncSequence& sequence);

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
    void mnuBuildPartsClicked();

    DownloadServices m_services;
    ExportFolders& m_folders;
    InventorySyncSequence::Context m_context;
    SyncLog& m_syncLog;
    InventorySyncSequence* m_sequence = nullptr;
    bool m_uploadTables = false; // g_bUploadTables: shown as a check mark, read by nothing else

    QAction* mnuLastTables = nullptr;
};
