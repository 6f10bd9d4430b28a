#pragma once

#include "AppInfo.h"
#include "BusyPointer.h"
#include "InventorySyncSequence.h"
#include "SyncLog.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class Clock;
class LogViewerLauncher;
class MessageBoxes;
class QAction;
class QLabel;
class SettingsStore;
class StatusLine;
class SyncControl;

// What Pellory's main window stands on; tests hand in fakes.
struct DownloadServices
{
    SyncControl& syncControl;
    MessageBoxes& boxes;
    LogViewerLauncher& logViewer;
    const Clock& clock;
    SettingsStore& settings;
    InventoryBuilders& builders;
    QString applicationFolder;
    ProgramVersion version;
};

// Pellory's main window "Download Inventory List to Palm": the status line, the menus, and the
// inventory HotSync through its InventorySyncSequence.
class DownloadItemsWindow : public QMainWindow, public InventorySyncView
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
    bool uploadTables() const { return m_uploadTables; }
    const InventorySyncSequence& sequence() const { return *m_sequence; }
    SyncLog& syncLog() { return m_syncLog; }

    void SetReadyMessage();
    void SetInvalidMessage();
    void setSettingsDialogFactory(std::function<QWidget*(DownloadItemsWindow*)> factory);

    // InventorySyncView
    bool isSettingsDialogShown() const override;
    void showStatus(const QString& text) override;
    void checkSettings() override;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildWidgets();
    void buildMenus();
    void load();
    void mnuSettingsClicked();
    void mnuBuildPartsClicked();

    DownloadServices m_services;
    InventorySyncSequence::Context m_context;
    SyncLog m_syncLog;
    BusyPointer m_pointer;
    std::unique_ptr<StatusLine> m_status;
    InventorySyncSequence* m_sequence = nullptr;
    std::function<QWidget*(DownloadItemsWindow*)> m_settingsFactory;
    QWidget* m_settingsDialog = nullptr;
    bool m_shownOnce = false;
    bool m_uploadTables = false; // g_bUploadTables: shown as a check mark, read by nothing else

    QLabel* Message = nullptr;
    QAction* mnuLastTables = nullptr;
};
