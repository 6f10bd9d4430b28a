#include "AppInfo.h"
#include "Clock.h"
#include "CustomerBuilder.h"
#include "DataFolder.h"
#include "DownloadItemsWindow.h"
#include "FolderBrowser.h"
#include "LocalSyncControl.h"
#include "LogViewer.h"
#include "MessageBoxes.h"
#include "PartsBuilder.h"
#include "PasswordProtector.h"
#include "ProgramIcon.h"
#include "ProgramStartup.h"
#include "SettingsStore.h"

#include <QApplication>

namespace {

// The builders on the export files the window's folders name at the time of the build.
class ExportBuilders : public InventoryBuilders
{
public:
    explicit ExportBuilders(QString workPath)
        : m_workPath(std::move(workPath))
    {
    }
    void setWindow(const DownloadItemsWindow* window) { m_window = window; }
    bool buildParts(SyncLog& log) override { return PartsBuilder(m_workPath, m_window->partsFullPath(), log).build(); }
    bool buildCustomers(SyncLog& log) override
    {
        return CustomerBuilder(m_workPath, m_window->customerFullPath(), log).build();
    }

private:
    QString m_workPath;
    const DownloadItemsWindow* m_window = nullptr;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellory"));
    // The window class is the application name, as the menu entry's StartupWMClass says.
    QApplication::setDesktopFileName(QStringLiteral("pellory"));
    QApplication::setWindowIcon(ProgramIcon::load(QStringLiteral("pellory")));
    const ProgramVersion version{PROGRAM_VERSION_MAJOR, PROGRAM_VERSION_MINOR, PROGRAM_VERSION_REVISION};
    QApplication::setApplicationVersion(version.text());

    WidgetMessageBoxes boxes(QStringLiteral("Pellory"));
    const auto instance = ProgramStartup::claim(QStringLiteral("Pellory"), QStringLiteral("Quennet"), boxes);
    if (!instance)
        return 0;

    LocalSyncControl syncControl;
    DesktopLogViewerLauncher logViewer;
    SystemClock clock;
    SodiumPasswordProtector protector;
    SettingsStore settings(QStringLiteral("Pellory"), protector);
    DialogFolderPicker folderPicker;
    FolderBrowser folders(folderPicker, protector);
    const DataFolder::Choice data = DataFolder::choose(DataFolder::forThisProgram());
    if (!data.error.isEmpty())
        boxes.tell(data.error, MessageIcon::Warning);
    // Tables and sync log: the application folder, or the user's data folder when it cannot be written.
    const QString folder = data.folder;
    ExportBuilders builders(folder);

    DownloadItemsWindow window(DownloadServices{syncControl, boxes, folders, logViewer, clock, settings, builders, folder, version});
    builders.setWindow(&window);
    boxes.setParent(&window);
    ProgramStartup::bringToFrontOnRequest(*instance, window);
    // Enabling the sync control is the last step of loading; its failure ends the program, with
    // what failed and where.
    if (!syncControl.isListening()) {
        boxes.tell(syncControl.errorString(), MessageIcon::Critical);
        return 1;
    }
    window.show();
    return app.exec();
}
