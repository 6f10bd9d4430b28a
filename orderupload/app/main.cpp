#include "AppInfo.h"
#include "Clock.h"
#include "FolderBrowser.h"
#include "LocalSyncControl.h"
#include "LogViewer.h"
#include "MessageBoxes.h"
#include "NetworkOptions.h"
#include "PasswordProtector.h"
#include "PrinterCheck.h"
#include "ProgramStartup.h"
#include "QuennetOrderSteps.h"
#include "SaveFilePicker.h"
#include "SettingsStore.h"
#include "UploadWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quennet"));
    const ProgramVersion version{PROGRAM_VERSION_MAJOR, PROGRAM_VERSION_MINOR, PROGRAM_VERSION_REVISION};
    QApplication::setApplicationVersion(version.text());

    WidgetMessageBoxes boxes(QStringLiteral("Quennet"));
    const auto instance = ProgramStartup::claim(QStringLiteral("Quennet"), QStringLiteral("Pellory"), boxes);
    if (!instance)
        return 0;

    LocalSyncControl syncControl;
    DesktopLogViewerLauncher logViewer;
    SystemClock clock;
    SodiumPasswordProtector protector;
    SettingsStore settings(QStringLiteral("Quennet"), protector);
    DialogFolderPicker folderPicker;
    FolderBrowser folders(folderPicker, protector);
    SystemPrinterCheck printers;
    const QString folder = AppInfo::applicationFolder();
    QuennetOrderSteps steps(folder, boxes, NetworkOptions::fromSettings(settings));
    DialogSaveFilePicker receiptFilePicker;

    UploadWindow window(UploadServices{syncControl, boxes, folders, logViewer, clock, settings, printers, steps, folder,
                                       AppInfo::loginName(), version, receiptFilePicker});
    boxes.setParent(&window);
    ProgramStartup::bringToFrontOnRequest(*instance, window);
    window.show();
    // Without the link no HotSync can reach the program: say so rather than wait in silence.
    if (!syncControl.isListening())
        boxes.tell(syncControl.errorString(), MessageIcon::Warning);
    return app.exec();
}
