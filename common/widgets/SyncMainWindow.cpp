/*
 * Derived windows supply checkSettings() and isHotSyncRunning(); this base calls the first once
 * after the first show and again on return from another window of the program, provided the second
 * says no. A derived check can use runSettingsCheck() to drive the status line and the busy
 * pointer. The log path arrives with addOptionsMenu(), so the outcome line's button does nothing
 * before that call.
 */
#include "SyncMainWindow.h"

#include "MessageBoxes.h"
#include "OwnWindowReturn.h"
#include "StatusLine.h"
#include "SyncLogMenu.h"
#include "SyncOutcomeLine.h"
#include "WindowLatenessProbe.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

// Members are initialised in the header's order: m_message must stay declared before m_status,
// which takes a reference to the label.
SyncMainWindow::SyncMainWindow(MessageBoxes& boxes, LogViewerLauncher& logViewer, QWidget* parent)
    : QMainWindow(parent), m_boxes(boxes), m_logViewer(logViewer), m_message(new QLabel(this)),
      m_status(std::make_unique<StatusLine>(*m_message)), m_outcome(new SyncOutcomeLine(this)),
      m_progress(new QProgressBar(this))
{
    m_progress->setObjectName(QStringLiteral("prgBar"));
    m_progress->setAccessibleName(QStringLiteral("HotSync progress"));
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_message->setObjectName(QStringLiteral("Message"));
    m_message->setAlignment(Qt::AlignCenter);
    connect(m_outcome, &SyncOutcomeLine::viewSyncLogClicked, this, &SyncMainWindow::viewSyncLog);
    connect(new OwnWindowReturn(*this), &OwnWindowReturn::returned, this, [this] {
        if (!isHotSyncRunning())
            checkSettings();
    });
    // For the benchmarks only; the step the window shows tells where a long gap fell.
    WindowLatenessProbe::startIfAsked(this, [this] {
        return m_progress->isTextVisible() ? m_message->text() + QStringLiteral(" | ") + m_progress->format()
                                           : m_message->text();
    });
}

// Defined here, where StatusLine is a complete type; the header only declares its name, and
// unique_ptr needs the whole type to delete it.
SyncMainWindow::~SyncMainWindow() = default;

void SyncMainWindow::SetReadyMessage()
{
    m_status->showReady();
}

void SyncMainWindow::SetInvalidMessage()
{
    m_status->showInvalid();
}

void SyncMainWindow::showStatus(const QString& text)
{
    m_status->show(text);
}

void SyncMainWindow::showSyncOutcome(const SyncOutcome& outcome)
{
    m_outcome->showOutcome(outcome);
}

void SyncMainWindow::showProgress(const QString& what, qint64 done, qint64 total)
{
    // An empty step name means idle. Hiding the text also makes the next step's first call get
    // past the no-change test below.
    if (what.isEmpty()) {
        m_progress->reset();
        m_progress->setValue(0);
        m_progress->setTextVisible(false);
        return;
    }
    // In thousandths, so that the bar's int range holds tables of any size.
    const int value = total > 0 ? int(qBound(qint64(0), done * 1000 / total, qint64(1000))) : 0;
    // The bar itself replaces %p: 1 of 3 gives the value 333 of 1000 and shows as 33%.
    const QString format = what + QStringLiteral(": %p%");
    // Spares the bar needless updates: 5000 and 5001 of 10000000 both give the value 0, so the
    // second call changes nothing.
    if (m_progress->value() == value && m_progress->format() == format && m_progress->isTextVisible())
        return;
    m_progress->setRange(0, 1000);
    m_progress->setFormat(format);
    m_progress->setTextVisible(true);
    m_progress->setValue(value);
}

void SyncMainWindow::viewSyncLog()
{
    if (m_logPath)
        SyncLogMenu::view(m_logPath(), m_logViewer, m_boxes);
}

QWidget* SyncMainWindow::centredColumn(QWidget* content, QWidget* parent)
{
    // A maximised window gives the column half its width and the margins the rest, so that the
    // controls stay together in the middle instead of spreading to the screen's edges.
    auto* outer = new QWidget(parent);
    auto* layout = new QGridLayout(outer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content, 1, 1);
    // Only the empty rows above and below stretch, so spare height goes there and the content
    // keeps the height it asks for.
    layout->setRowStretch(0, 1);
    layout->setRowStretch(2, 1);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 2);
    layout->setColumnStretch(2, 1);
    return outer;
}

void SyncMainWindow::runSettingsCheck(const std::function<bool()>& foldersExist)
{
    m_status->checkSettings(m_pointer, foldersExist);
}

QMenu* SyncMainWindow::addOptionsMenu(const std::function<QString()>& logPath)
{
    // Kept for viewSyncLog(), which the outcome line's button uses too; the clear item holds its
    // own copy. The function is called at each click, not here, so whatever it refers to must last
    // as long as the window.
    m_logPath = logPath;
    QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
    options->setObjectName(QStringLiteral("mnuOptions"));
    options->addAction(QStringLiteral("&Settings"), this, &SyncMainWindow::showSettingsDialog)
        ->setObjectName(QStringLiteral("mnuSettings"));
    options->addAction(QStringLiteral("&View Sync Log"), this, &SyncMainWindow::viewSyncLog)
        ->setObjectName(QStringLiteral("mnuViewSyncLog"));
    options
        ->addAction(QStringLiteral("&Clear Sync Log"), this,
                    [this, logPath] { SyncLogMenu::clear(logPath(), m_boxes); })
        ->setObjectName(QStringLiteral("mnuClearSyncLog"));
    return options;
}

void SyncMainWindow::centreOnScreen()
{
    // The size must be settled first, because the position is worked out from it: a window of 800
    // by 600 on a screen of 1920 by 1080 goes to 560, 240.
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move((area.width() - width()) / 2, (area.height() - height()) / 2);
    }
}

void SyncMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A window hidden and shown again gets another show event; only the first one schedules a
    // check.
    if (!m_shownOnce) {
        m_shownOnce = true;
        // Checked once the window is on screen, as each time it becomes active: the check's busy
        // pointer loads the cursor theme, which the first frame does not need.
        QTimer::singleShot(0, this, [this] {
            // Asked when the timer fires, since a HotSync may have begun after the window was
            // shown.
            if (!isHotSyncRunning())
                checkSettings();
        });
    }
}

void SyncMainWindow::setSettingsDialogFactory(std::function<QWidget*(QWidget*)> factory)
{
    m_settingsFactory = std::move(factory);
}

void SyncMainWindow::showSettingsDialog()
{
    // Each program's window sets its factory when it is made; an empty one would throw.
    if (!m_settingsFactory)
        return;
    // One dialog at a time: asking again brings the open one to the front.
    if (!m_settingsDialog) {
        m_settingsDialog = m_settingsFactory(this);
        // Closing deletes the dialog, and its destroyed signal clears the pointer, so the next
        // request builds a new one instead of using a dead object.
        m_settingsDialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_settingsDialog, &QObject::destroyed, this, [this] { m_settingsDialog = nullptr; });
    }
    m_settingsDialog->show();
    m_settingsDialog->raise();
    m_settingsDialog->activateWindow();
}

bool SyncMainWindow::isSettingsDialogShown() const
{
    return m_settingsDialog && m_settingsDialog->isVisible();
}
