#pragma once

#include "AppInfo.h"
#include "BusyPointer.h"
#include "OrderSyncSequence.h"
#include "SyncLog.h"
#include "UploadSettings.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class Clock;
class LogViewerLauncher;
class MessageBoxes;
class PrinterCheck;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SettingsStore;
class StatusLine;
class SyncControl;

// What Quennet's main window stands on; tests hand in fakes.
struct UploadServices
{
    SyncControl& syncControl;
    MessageBoxes& boxes;
    LogViewerLauncher& logViewer;
    const Clock& clock;
    SettingsStore& settings;
    PrinterCheck& printers;
    OrderSteps& orderSteps;
    QString applicationFolder;
    QString loginName;
    ProgramVersion version;
};

// Quennet's main window "Upload Order Data": the next order file name, the receipt options, the
// status line and the menus; HotSyncs run through its OrderSyncSequence.
class UploadWindow : public QMainWindow, public OrderSyncView
{
    Q_OBJECT
public:
    static QString caption() { return QStringLiteral("Upload Order Data"); }

    explicit UploadWindow(UploadServices services, QWidget* parent = nullptr);
    ~UploadWindow() override;

    // Members the settings dialog works on.
    UploadSettings& settings() { return m_settings; }
    QString workPath() const { return m_context.workPath; }
    QString userName() const { return m_context.userName; }
    const OrderSyncSequence& sequence() const { return *m_sequence; }
    const SyncLog& syncLog() const { return m_syncLog; }

    void SetReadyMessage();
    void SetInvalidMessage();

    // Opens the settings dialog the program provides; without one the menu says where settings live.
    void setSettingsDialogFactory(std::function<QWidget*(UploadWindow*)> factory);

    // OrderSyncView
    bool isSettingsDialogShown() const override;
    void showStatus(const QString& text) override;
    void showNextOrderFileName(const QString& name) override;
    bool isPrintReceiptTicked() const override;
    void enableReprint() override;
    void checkSettings() override;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildWidgets();
    void buildMenus();
    void load();
    void centreOnScreen();
    void chkPrintClicked(bool ticked);
    void mnuSettingsClicked();

    UploadServices m_services;
    UploadSettings m_settings;
    OrderSyncSequence::Context m_context;
    SyncLog m_syncLog;
    BusyPointer m_pointer;
    std::unique_ptr<StatusLine> m_status;
    OrderSyncSequence* m_sequence = nullptr;
    std::function<QWidget*(UploadWindow*)> m_settingsFactory;
    QWidget* m_settingsDialog = nullptr;
    bool m_shownOnce = false;

    QLineEdit* txtOFileName = nullptr;
    QCheckBox* chkPrint = nullptr;
    QPushButton* ReprintOrder = nullptr;
    QLabel* Message = nullptr;
};
