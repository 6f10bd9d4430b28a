/*
 * Lays out the main window and passes menu choices on to the sync sequence. The constructor builds
 * the widgets and then the menus, and attach() has to supply the sequence before the build command
 * is used. The window and its settings dialog work on the same ExportFolders object, so a folder
 * saved there is what checkSettings() tests here. A build started from the menu answers through a
 * callback, which shows the log entry.
 */
#include "DownloadItemsWindow.h"

#include "AboutBox.h"
#include "DownloadSettingsDialog.h"
#include "MessageBoxes.h"
#include "SyncOutcomeLine.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// The base class is initialised first, so it reads boxes and logViewer before the struct is moved
// from. Past that point only m_services may be used.
DownloadItemsWindow::DownloadItemsWindow(DownloadServices services, ExportFolders& folders, SyncLog& syncLog,
                                         InventorySyncSequence::Context context, QWidget* parent)
    : SyncMainWindow(services.boxes, services.logViewer, parent), m_services(std::move(services)), m_folders(folders),
      m_context(std::move(context)), m_syncLog(syncLog)
{
    setObjectName(QStringLiteral("DownloadItems"));
    setWindowTitle(caption());
    buildWidgets();
    buildMenus();
    // Has to follow buildMenus(), which creates the action.
    mnuLastTables->setChecked(m_uploadTables);
    centreOnScreen();
    setSettingsDialogFactory([this](QWidget* owner) {
        auto* dialog = new DownloadSettingsDialog(m_folders, m_services.version, m_services.settings, m_services.boxes,
                                                  m_services.folders, owner);
        connect(dialog, &DownloadSettingsDialog::foldersChanged, this,
                [this](bool valid) { valid ? SetReadyMessage() : SetInvalidMessage(); });
        return dialog;
    });
}

void DownloadItemsWindow::attach(InventorySyncSequence& sequence)
{
    m_sequence = &sequence;
}

DownloadItemsWindow::~DownloadItemsWindow() = default;

void DownloadItemsWindow::buildWidgets()
{
    auto* central = new QWidget(this);
    auto* quit = new QPushButton(QStringLiteral("&Quit"), central);
    quit->setObjectName(QStringLiteral("Quit"));
    connect(quit, &QPushButton::clicked, this, &QWidget::close);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(statusLabel());
    layout->addWidget(outcomeLine());
    // Moves while a HotSync reads the exports and sends the tables; empty otherwise.
    layout->addWidget(progressBar());
    layout->addWidget(quit, 0, Qt::AlignHCenter);
    setCentralWidget(centredColumn(central, this));
    progressBar()->setMinimumWidth(340);
    quit->setFocus();
}

void DownloadItemsWindow::buildMenus()
{
    QMenu* options = addOptionsMenu([this] { return m_syncLog.filePath(); });
    mnuLastTables = options->addAction(QStringLiteral("&UploadTables"));
    mnuLastTables->setObjectName(QStringLiteral("mnuLastTables"));
    mnuLastTables->setCheckable(true);
    // Qt flips a checkable action's mark itself before it emits triggered. Setting it again from
    // m_uploadTables makes the member decide: the first click turns it from false to true, and the
    // mark agrees.
    connect(mnuLastTables, &QAction::triggered, this, [this] {
        m_uploadTables = !m_uploadTables;
        mnuLastTables->setChecked(m_uploadTables);
    });
    options->addAction(QStringLiteral("Run &Build Parts"), this, &DownloadItemsWindow::mnuBuildPartsClicked)
        ->setObjectName(QStringLiteral("mnuBuildParts"));
    auto* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    help->addAction(QStringLiteral("&About Pellory"), this,
                    [this] {
                        AboutBox::showFor(
                            this, QStringLiteral("Pellory"), m_services.version,
                            QStringLiteral("This application is used to sync your customers bin inventory with the "
                                           "handheld device."),
                            m_context.workPath);
                    })
        ->setObjectName(QStringLiteral("mnuAbout"));
}

void DownloadItemsWindow::checkSettings()
{
    // The separator is added to the shared folders themselves, so the dialog shows it when next
    // opened: "C:/parts" becomes "C:/parts/", and a path that already ends in one stays as it is.
    // The settings store is not written here.
    runSettingsCheck([this] {
        if (!m_folders.m_sPartsPath.endsWith(QLatin1Char('/')))
            m_folders.m_sPartsPath += QLatin1Char('/');
        if (!m_folders.m_sCustomersPath.endsWith(QLatin1Char('/')))
            m_folders.m_sCustomersPath += QLatin1Char('/');
        return QFileInfo(m_folders.m_sPartsPath).isDir() && QFileInfo(m_folders.m_sCustomersPath).isDir();
    });
}

void DownloadItemsWindow::mnuBuildPartsClicked()
{
    // Checked before clearEntry(), so that a refused request leaves the current entry alone.
    if (m_sequence->isBuilding()) {
        m_services.boxes.tell(QStringLiteral("The parts are being built: try again when that is over."));
        return;
    }
    m_syncLog.clearEntry();
    // The result flag can be ignored because the sequence appends the build's lines to the log
    // before it calls back, so the entry already tells how it went.
    m_sequence->buildParts([this](bool) { m_services.boxes.tell(m_syncLog.entry()); });
}
