#pragma once

#include "BusyPointer.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class LogViewerLauncher;
class MessageBoxes;
class QLabel;
class QMenu;
class QProgressBar;
class StatusLine;
class SyncOutcomeLine;
struct SyncOutcome;

// What both programs' main windows share: the status line and under it the last HotSync's
// outcome, the settings check when the window is first shown and whenever it becomes active again
// from another window of the program (not from another program, and never while a HotSync runs),
// the modeless settings dialog, the sync log items of the Options menu and the centred placement.
class SyncMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    SyncMainWindow(MessageBoxes& boxes, LogViewerLauncher& logViewer, QWidget* parent = nullptr);
    ~SyncMainWindow() override;

    void SetReadyMessage();
    void SetInvalidMessage();
    void showStatus(const QString& text);
    void showSyncOutcome(const SyncOutcome& outcome);
    // How far the HotSync's step named by what has come: done of total; an empty what when idle.
    void showProgress(const QString& what, qint64 done, qint64 total);
    virtual void checkSettings() = 0;
    // While a HotSync runs, its own steps own the status line.
    virtual bool isHotSyncRunning() const = 0;

    // The settings dialog the program provides; each program sets it when its window is made.
    void setSettingsDialogFactory(std::function<QWidget*(QWidget* owner)> factory);
    bool isSettingsDialogShown() const;

protected:
    // The status label "Message" and the outcome line under it, for the window's layout.
    QLabel* statusLabel() const { return m_message; }
    SyncOutcomeLine* outcomeLine() const { return m_outcome; }
    // The HotSync's progress bar "prgBar", empty while no HotSync step runs.
    QProgressBar* progressBar() const { return m_progress; }
    // The window's controls in a column that stays together, centred, when the window grows.
    static QWidget* centredColumn(QWidget* content, QWidget* parent);
    // Runs the settings check under the busy pointer; foldersExist may fix up the folders first.
    void runSettingsCheck(const std::function<bool()>& foldersExist);
    // The Options menu with "Settings", "View Sync Log" and "Clear Sync Log" for the log at logPath.
    QMenu* addOptionsMenu(const std::function<QString()>& logPath);
    void centreOnScreen();

    void showEvent(QShowEvent* event) override;

    MessageBoxes& m_boxes;

private:
    void showSettingsDialog();
    void viewSyncLog();

    LogViewerLauncher& m_logViewer;
    QLabel* m_message;
    std::unique_ptr<StatusLine> m_status;
    SyncOutcomeLine* m_outcome;
    QProgressBar* m_progress;
    std::function<QString()> m_logPath;
    BusyPointer m_pointer;
    std::function<QWidget*(QWidget*)> m_settingsFactory;
    QWidget* m_settingsDialog = nullptr;
    bool m_shownOnce = false;
};
