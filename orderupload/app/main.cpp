#include "AppInfo.h"
#include "BackgroundWork.h"
#include "Clock.h"
#include "CommandLine.h"
#include "DataFolder.h"
#include "DeferredIconStyle.h"
#include "FolderBrowser.h"
#include "LocalSyncControl.h"
#include "LogViewer.h"
#include "NetworkOptions.h"
#include "PasswordProtector.h"
#include "ProgramIcon.h"
#include "ProgramStartup.h"
#include "QuennetOrderSteps.h"
#include "QuennetProgram.h"
#include "ReceiptPrintingModule.h"
#include "SaveFilePicker.h"
#include "SettingsStore.h"
#include "TablesVersion.h"
#include "UploadSettings.h"
#include "WidgetMessageBoxes.h"

#include <QApplication>
#include <QTimer>

#include <unistd.h>

int main(int argc, char* argv[])
{
    const ProgramVersion version{PROGRAM_VERSION_MAJOR, PROGRAM_VERSION_MINOR, PROGRAM_VERSION_REVISION};
    // Answered before any window or display is touched.
    if (const auto answered =
            CommandLine::answer(argc, argv, QStringLiteral("quennet"), version,
                                QStringLiteral("Sends the orders taken on the handheld to the business system: start "
                                               "it, then press HotSync on the handheld.")))
        return *answered;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quennet"));
    // The window class is the application name, as the menu entry's StartupWMClass says.
    QApplication::setDesktopFileName(QStringLiteral("quennet"));
    QApplication::setApplicationVersion(version.text());
    QApplication::setStyle(new DeferredIconStyle);

    WidgetMessageBoxes boxes(QStringLiteral("Quennet"));
    const auto instance = ProgramStartup::claim(QStringLiteral("Quennet"), QStringLiteral("Pellory"), boxes);
    if (!instance)
        return 0;

    LocalSyncControl syncControl;
    DesktopLogViewerLauncher logViewer;
    SystemClock clock;
    SodiumPasswordProtector protector;
    protector.setFallbackWarning([&boxes](const QString& text) { boxes.tell(text, MessageIcon::Warning); });
    SettingsStore settings(UploadSetting::table(), protector);
    DialogFolderPicker folderPicker;
    FolderBrowser folders(folderPicker, protector);
    ReceiptPrintingModule printers;
    const DataFolder::Choice data = TablesVersion::chooseDataFolder(DataFolder::forThisProgram());
    if (!data.error.isEmpty())
        boxes.tell(data.error, MessageIcon::Warning);
    // Tables and sync log: the application folder, or the user's data folder when it cannot be written.
    const QString folder = data.folder;
    QuennetOrderSteps steps(folder, boxes, NetworkOptions::fromSettings(settings), printers);
    // For the tests of what a killed program leaves behind: ends the program at once after the
    // named step of the order hand-over, as a crash or a power cut would.
    if (const QByteArray stop = qgetenv("QUENNET_TEST_EXIT_AFTER_STEP"); !stop.isEmpty()) {
        steps.handover().setStepObserver([step = stop.toInt()](OrderHandover::Step reached) {
            if (int(reached) == step)
                ::_exit(9);
        });
    }
    DialogSaveFilePicker receiptFilePicker;

    ThreadWork work;
    QuennetProgram program(UploadServices{syncControl, boxes, folders, logViewer, clock, settings, printers, steps,
                                          folder, AppInfo::loginName(), version, receiptFilePicker, &work});
    UploadWindow& window = program.window();
    boxes.setParent(&window);
    ProgramStartup::bringToFrontOnRequest(*instance, window);
    window.show();
    // The icon's pictures go through Qt's image readers (and their plugins): after the first frame.
    QTimer::singleShot(0, &window, [] { QApplication::setWindowIcon(ProgramIcon::load(QStringLiteral("quennet"))); });
    // Without the link no HotSync can reach the program: say so rather than wait in silence.
    if (!syncControl.isListening())
        boxes.tell(syncControl.errorString(), MessageIcon::Warning);
    return app.exec();
}
