#include "DownloadItemsWindow.h"

#include "AboutBox.h"
#include "FolderPaths.h"
#include "LogViewer.h"
#include "MessageBoxes.h"
#include "SettingsStore.h"
#include "StatusLine.h"
#include "SyncControl.h"
#include "SyncLogMenu.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

DownloadItemsWindow::DownloadItemsWindow(DownloadServices services, QWidget* parent)
    : QMainWindow(parent)
    , m_services(std::move(services))
    , m_syncLog(m_services.applicationFolder, m_services.clock)
{
    setObjectName(QStringLiteral("DownloadItems"));
    setWindowTitle(caption());
    buildWidgets();
    buildMenus();
    m_services.syncControl.setObjectName(QStringLiteral("SFrmAX601"));
    load();
}

DownloadItemsWindow::~DownloadItemsWindow() = default;

void DownloadItemsWindow::buildWidgets()
{
    auto* central = new QWidget(this);
    Message = new QLabel(central);
    Message->setObjectName(QStringLiteral("Message"));
    Message->setAlignment(Qt::AlignCenter);
    m_status = std::make_unique<StatusLine>(*Message);
    // Nothing moves it; it stays empty.
    auto* progress = new QProgressBar(central);
    progress->setObjectName(QStringLiteral("prgBar"));
    progress->setValue(0);
    progress->setTextVisible(false);
    auto* quit = new QPushButton(QStringLiteral("Quit"), central);
    quit->setObjectName(QStringLiteral("Quit"));
    connect(quit, &QPushButton::clicked, this, &QWidget::close);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(Message);
    layout->addWidget(progress);
    layout->addWidget(quit, 0, Qt::AlignHCenter);
    setCentralWidget(central);
    setMinimumWidth(360);
}

void DownloadItemsWindow::buildMenus()
{
    auto* options = menuBar()->addMenu(QStringLiteral("Options"));
    options->setObjectName(QStringLiteral("mnuOptions"));
    options->addAction(QStringLiteral("Settings"), this, &DownloadItemsWindow::mnuSettingsClicked)
        ->setObjectName(QStringLiteral("mnuSettings"));
    options
        ->addAction(QStringLiteral("View Sync Log"), this,
                    [this] { SyncLogMenu::view(m_syncLog.filePath(), m_services.logViewer, m_services.boxes); })
        ->setObjectName(QStringLiteral("mnuViewSyncLog"));
    options
        ->addAction(QStringLiteral("Clear Sync Log"), this,
                    [this] { SyncLogMenu::clear(m_syncLog.filePath(), m_services.boxes); })
        ->setObjectName(QStringLiteral("mnuClearSyncLog"));
    mnuLastTables = options->addAction(QStringLiteral("UploadTables"));
    mnuLastTables->setObjectName(QStringLiteral("mnuLastTables"));
    mnuLastTables->setCheckable(true);
    connect(mnuLastTables, &QAction::triggered, this, [this] {
        m_uploadTables = !m_uploadTables;
        mnuLastTables->setChecked(m_uploadTables);
    });
    options->addAction(QStringLiteral("Run Build Parts"), this, &DownloadItemsWindow::mnuBuildPartsClicked)
        ->setObjectName(QStringLiteral("mnuBuildParts"));
    auto* help = menuBar()->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    help->addAction(QStringLiteral("About Pellory"), this, [this] {
            AboutBox::showFor(this, QStringLiteral("Pellory"), m_services.version,
                              QStringLiteral("This application is used to sync your customers bin inventory with the "
                                             "handheld device."));
        })->setObjectName(QStringLiteral("mnuAbout"));
}

void DownloadItemsWindow::load()
{
    mnuLastTables->setChecked(m_uploadTables);
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move((area.width() - width()) / 2, (area.height() - height()) / 2);
    }
    m_sPartsPath = m_services.settings.text(QStringLiteral("PartsFile"));
    m_sCustomersPath = m_services.settings.text(QStringLiteral("CustomerFile"));
    m_context.major = m_services.version.major;
    m_context.minor = m_services.version.minor;
    m_context.workPath = FolderPaths::withTrailingSeparator(m_services.applicationFolder);
    m_sequence = new InventorySyncSequence(m_services.syncControl, m_syncLog, *this, m_services.builders,
                                           m_services.boxes, m_services.clock, m_context, this);
    m_services.syncControl.setEnabled(true);
}

QString DownloadItemsWindow::partsFullPath() const
{
    return FolderPaths::join(m_sPartsPath, QStringLiteral("parts.txt"));
}

QString DownloadItemsWindow::customerFullPath() const
{
    return FolderPaths::join(m_sCustomersPath, QStringLiteral("customers.txt"));
}

void DownloadItemsWindow::SetReadyMessage()
{
    m_status->showReady();
}

void DownloadItemsWindow::SetInvalidMessage()
{
    m_status->showInvalid();
}

void DownloadItemsWindow::checkSettings()
{
    m_status->checkSettings(m_pointer, [this] {
        if (!m_sPartsPath.endsWith(QLatin1Char('/')))
            m_sPartsPath += QLatin1Char('/');
        if (!m_sCustomersPath.endsWith(QLatin1Char('/')))
            m_sCustomersPath += QLatin1Char('/');
        return QFileInfo(m_sPartsPath).isDir() && QFileInfo(m_sCustomersPath).isDir();
    });
}

void DownloadItemsWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        checkSettings();
}

void DownloadItemsWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        checkSettings();
    }
}

void DownloadItemsWindow::setSettingsDialogFactory(std::function<QWidget*(DownloadItemsWindow*)> factory)
{
    m_settingsFactory = std::move(factory);
}

void DownloadItemsWindow::mnuSettingsClicked()
{
    if (!m_settingsFactory) {
        m_services.boxes.tell(QStringLiteral("There is no settings dialog in this version. The settings are kept in %1.")
                                  .arg(m_services.settings.filePath()));
        return;
    }
    if (!m_settingsDialog) {
        m_settingsDialog = m_settingsFactory(this);
        m_settingsDialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_settingsDialog, &QObject::destroyed, this, [this] { m_settingsDialog = nullptr; });
    }
    m_settingsDialog->show();
    m_settingsDialog->raise();
    m_settingsDialog->activateWindow();
}

void DownloadItemsWindow::mnuBuildPartsClicked()
{
    m_syncLog.clearEntry();
    m_services.builders.buildParts(m_syncLog);
    m_services.boxes.tell(m_syncLog.entry());
}

bool DownloadItemsWindow::isSettingsDialogShown() const
{
    return m_settingsDialog && m_settingsDialog->isVisible();
}

void DownloadItemsWindow::showStatus(const QString& text)
{
    m_status->show(text);
}
