#include "AppInfo.h"
#include "BackgroundWork.h"
#include "Clock.h"
#include "CommandLine.h"
#include "DataFolder.h"
#include "DeferredIconStyle.h"
#include "DownloadSettings.h"
#include "FolderBrowser.h"
#include "LocalSyncControl.h"
#include "LogViewer.h"
#include "PasswordProtector.h"
#include "PelloryProgram.h"
#include "ProgramIcon.h"
#include "ProgramStartup.h"
#include "SettingsStore.h"
#include "TablesVersion.h"
#include "WidgetMessageBoxes.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char* argv[])
{
    const ProgramVersion version{PROGRAM_VERSION_MAJOR, PROGRAM_VERSION_MINOR, PROGRAM_VERSION_REVISION};
    // Answered before any window or display is touched.
    if (const auto answered = CommandLine::answer(
            argc, argv, QStringLiteral("pellory"), version,
            QStringLiteral("Sends the parts, alternate parts and customers of the business system's exports to the "
                           "handheld: start it, then press HotSync on the handheld.")))
        return *answered;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellory"));
    // The window class is the application name, as the menu entry's StartupWMClass says.
    QApplication::setDesktopFileName(QStringLiteral("pellory"));
    QApplication::setApplicationVersion(version.text());
    QApplication::setStyle(new DeferredIconStyle);

    WidgetMessageBoxes boxes(QStringLiteral("Pellory"));
    const auto instance = ProgramStartup::claim(QStringLiteral("Pellory"), QStringLiteral("Quennet"), boxes);
    if (!instance)
        return 0;

    LocalSyncControl syncControl;
    DesktopLogViewerLauncher logViewer;
    SystemClock clock;
    SodiumPasswordProtector protector;
    SettingsStore settings(DownloadSetting::table(), protector);
    DialogFolderPicker folderPicker;
    FolderBrowser folders(folderPicker, protector);
    const DataFolder::Choice data = TablesVersion::chooseDataFolder(DataFolder::forThisProgram());
    if (!data.error.isEmpty())
        boxes.tell(data.error, MessageIcon::Warning);
    // Tables and sync log: the application folder, or the user's data folder when it cannot be written.
    const QString folder = data.folder;
    ThreadWork work;
    PelloryProgram program(
        DownloadServices{syncControl, boxes, folders, logViewer, clock, settings, nullptr, folder, version, &work});
    DownloadItemsWindow& window = program.window();
    boxes.setParent(&window);
    ProgramStartup::bringToFrontOnRequest(*instance, window);
    // Enabling the sync control is the last step of loading; its failure ends the program, with
    // what failed and where.
    if (!syncControl.isListening()) {
        boxes.tell(syncControl.errorString(), MessageIcon::Critical);
        return 1;
    }
    window.show();
    // The icon's pictures go through Qt's image readers (and their plugins): after the first frame.
    QTimer::singleShot(0, &window, [] { QApplication::setWindowIcon(ProgramIcon::load(QStringLiteral("pellory"))); });
    return app.exec();
}
