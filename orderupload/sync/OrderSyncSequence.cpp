#include "OrderSyncSequence.h"

#include "BackgroundWork.h"
#include "Clock.h"
#include "FolderPaths.h"
#include "MessageBoxes.h"
#include "OrderFileName.h"
#include "SettingsStore.h"
#include "SyncControl.h"
#include "SyncLog.h"
#include "TableFiles.h"
#include "UploadSettings.h"

#include "OrderDeliveries.h"
#include "OrderFileIndex.h"

#include <QFile>
#include <QFileInfo>

OrderSyncSequence::OrderSyncSequence(SyncControl& control, UploadSettings& settings, SettingsStore& store, SyncLog& log,
                                     OrderSyncView& view, OrderSteps& steps, OrderDeliveries& deliveries,
                                     MessageBoxes& boxes, Context context, QObject* parent, BackgroundWork* work)
    : SyncSequence(control, parent), m_settings(settings), m_store(store), m_log(log), m_view(view), m_steps(steps),
      m_deliveries(deliveries), m_boxes(boxes), m_context(std::move(context)),
      m_ownWork(work ? nullptr : std::make_unique<InlineWork>()), m_work(work ? *work : *m_ownWork)
{
    connect(&m_control, &SyncControl::transferProgress, this, &OrderSyncSequence::showProgress);
}

OrderSyncSequence::~OrderSyncSequence()
{
    // A build in progress finishes first: its order file takes its name whole or not at all.
    m_work.waitForAll();
}

QString OrderSyncSequence::orderFileName(qint64 index) const
{
    return OrderFileName::shown(m_settings.m_sOutPath, m_context.userName, index);
}

void OrderSyncSequence::appendLog(const QString& line)
{
    m_log.appendLine(line);
}

void OrderSyncSequence::stop(const QString& line, const QString& step)
{
    appendLog(line);
    m_outcome.failedStep = step;
    m_iSyncStep = Stopped;
}

bool OrderSyncSequence::advanceFileIndex()
{
    // Never reuse a name: an order file already there (a FileIndex reset, or one stored as text that
    // is not a number) is an earlier order the business system may not have imported yet.
    const auto next = OrderFileIndex::next(m_settings.m_lFileIndex, [this](qint32 index) {
        return QFileInfo::exists(FolderPaths::resolve(orderFilePath(index)));
    });
    if (!next) {
        appendLog(QStringLiteral("Error: No free order file number after %1; the order file index is used up")
                      .arg(m_settings.m_lFileIndex));
        return false;
    }
    m_settings.m_lFileIndex = *next;
    return true;
}

QString OrderSyncSequence::orderFilePath(qint32 index) const
{
    return OrderFileName::path(m_settings.m_sOutPath, m_context.userName, index);
}

void OrderSyncSequence::hotSyncStarted()
{
    m_log.startEntry();
    m_inHotSync = true;
    m_bEmailFailed = false;
    m_orderFileWritten = false;
    m_failedMessages.clear();
    m_deviceName = m_control.deviceName();
    m_outcome = SyncOutcome();
    m_complete = false;
    m_progressStep.clear();
    m_view.showProgress(QString(), 0, 0);
    m_view.showSyncOutcome(m_outcome);
    m_outcome.started = m_log.started();
    m_userTablePending = false;
    if (m_printing) {
        // A reprint asked for from the window still reads the tables this HotSync would replace.
        stop(QStringLiteral("Error: A receipt is being printed; try the HotSync again when that is over"),
             QStringLiteral("a receipt was being printed"));
        return;
    }
    if (m_view.isSettingsDialogShown()) {
        appendLog(QStringLiteral("Error: Settings form was open"));
        m_boxes.tell(QStringLiteral("Please close the settings form, and try hot sync again!"));
        m_outcome.failedStep = QStringLiteral("the settings dialog was open");
        m_iSyncStep = Stopped;
        return;
    }
    if (!QFileInfo::exists(FolderPaths::resolve(m_context.workPath + TableFiles::emptyOrders()))) {
        stop(QStringLiteral("Error: Can't find the Empty\\Order.mdb file"),
             QStringLiteral("the empty order table %1 is missing").arg(TableFiles::emptyOrders()));
        return;
    }
    if (!advanceFileIndex()) {
        m_outcome.failedStep = QStringLiteral("no order file number is left");
        m_iSyncStep = Stopped;
        return;
    }
    m_view.showNextOrderFileName(orderFileName(qint64(m_settings.m_lFileIndex) + 1));
    if (!m_store.setValue(UploadSetting::FileIndex, m_settings.m_lFileIndex)) {
        // The next start would reuse this number; the free-name search above still keeps
        // this HotSync's file from being overwritten, so the HotSync may go on.
        appendLog(QStringLiteral("Warning: The order file index could not be stored"));
    }
    m_orderFile = orderFilePath(m_settings.m_lFileIndex);
    appendLog(QStringLiteral("Order Text File Name: ") + m_orderFile);
    m_view.showStatus(QStringLiteral("Transferring Customers Table..."));
    receive(TableFiles::forTransfer(TableFiles::customers()), CustomersRequested);
}

bool OrderSyncSequence::removeReceivedFile(const QString& name)
{
    const QString path = FolderPaths::resolve(m_context.workPath + name);
    if (!QFileInfo::exists(path))
        return true;
    QFile file(path);
    if (file.remove())
        return true;
    stop(QStringLiteral("Error: Can't delete %1: %2").arg(path, file.errorString()),
         QStringLiteral("removing the old ") + name);
    return false;
}

void OrderSyncSequence::receive(const QString& name, Step next)
{
    m_iSyncStep = next;
    // An older file of another spelling is the one replaced.
    SyncSequence::receive(FolderPaths::resolve(m_context.workPath + name), m_context.major, m_context.minor);
}

void OrderSyncSequence::showProgress(qint64 done, qint64 total)
{
    // Only the build and the table sent back move the bar; tables received leave it alone.
    if (!m_progressStep.isEmpty())
        m_view.showProgress(m_progressStep, done, total);
}

void OrderSyncSequence::send(const QString& name, Step next)
{
    m_iSyncStep = next;
    // The handheld knows it as its order table, whichever prepared file replaces it.
    m_progressStep = QStringLiteral("Sending ") + TableFiles::orders();
    showProgress(0, QFileInfo(FolderPaths::resolve(m_context.workPath + name)).size());
    SyncSequence::send(FolderPaths::resolve(m_context.workPath + name), m_context.major, m_context.minor);
}

void OrderSyncSequence::buildOrderFile()
{
    // Told on the build's thread, shown on the window's; none arrives once the sequence is gone.
    auto progress = [this](qint64 done, qint64 total) {
        QMetaObject::invokeMethod(this, [this, done, total] { showProgress(done, total); });
    };
    // The handheld's order table is replaced only once the order file is complete on disk, and
    // only by one that keeps the lines the order file does not carry.
    const OrderHandoverRequest request{m_orderFile, m_deviceName, m_deliveries.dueMethods(),
                                       m_settings.g_sEmailFrom.section(QLatin1Char('@'), -1).trimmed(), progress};
    m_progressStep = QStringLiteral("Writing the order file");
    showProgress(0, 0);
    static const SystemClock clock;
    auto lines = std::make_shared<SyncLog>(QString(), clock);
    auto boxes = std::make_shared<DeferredMessageBoxes>();
    auto built = std::make_shared<OrderBuild>();
    m_building = true;
    m_control.holdHotSync();
    m_work.run(
        this,
        [this, request, lines, boxes, built] {
            return (*built = m_steps.buildOrderList(request, *lines, *boxes)).outcome != OrderBuild::Failed;
        },
        [this, lines, boxes, built](bool) {
            m_building = false;
            m_log.appendLinesOf(*lines);
            boxes->showOn(m_boxes);
            orderFileBuilt(*built);
            m_control.releaseHotSync();
        });
}

void OrderSyncSequence::orderFileBuilt(const OrderBuild& built)
{
    if (built.outcome == OrderBuild::Failed)
        stop(QStringLiteral("BuildOrderList2(): Failed"), QStringLiteral("writing the order file"));
    else
        m_orderFileWritten = built.outcome == OrderBuild::Written;
    if (m_orderFileWritten) {
        appendLog(QStringLiteral("BuildOrderList2(): Successful"));
        m_outcome.done = QStringLiteral("order file %1 written, %2 %3")
                             .arg(m_orderFile)
                             .arg(built.linesWritten)
                             .arg(built.linesWritten == 1 ? QStringLiteral("line") : QStringLiteral("lines"));
    } else if (built.outcome == OrderBuild::NothingNew) {
        m_outcome.done = QStringLiteral("no new order lines, no order file written");
    }
    // The link ended meanwhile: nothing can be sent back, the handheld keeps its lines.
    if (m_endPending)
        return finishHotSync();
    if (built.outcome == OrderBuild::Failed)
        return;
    if (built.keptLines > 0)
        appendLog(QStringLiteral("Order lines without a purchase order number kept on the handheld: %1")
                      .arg(built.keptLines));
    m_view.showStatus(QStringLiteral("Transferring Order..."));
    send(built.tableToSend, OrderTableSent);
    if (m_orderFileWritten) {
        if (m_view.isPrintReceiptTicked())
            startPrint([this](MessageBoxes& boxes) { m_steps.printOrder(boxes); });
        m_view.enableReprint();
    }
}

bool OrderSyncSequence::print(std::function<void(MessageBoxes&)> job)
{
    // One print at a time, and none into a HotSync's tables from outside it.
    if (m_printing || m_inHotSync)
        return false;
    startPrint(std::move(job));
    return true;
}

void OrderSyncSequence::startPrint(std::function<void(MessageBoxes&)> job)
{
    auto boxes = std::make_shared<DeferredMessageBoxes>();
    m_printing = true;
    // A HotSync's print keeps it open until the print is over.
    const bool held = m_inHotSync;
    if (held)
        m_control.holdHotSync();
    m_work.run(
        this,
        [job = std::move(job), boxes] {
            job(*boxes);
            return true;
        },
        [this, boxes, held](bool) {
            m_printing = false;
            boxes->showOn(m_boxes);
            if (m_endPending) {
                finishHotSync();
            } else if (m_userTablePending) {
                m_userTablePending = false;
                requestUserTable();
            }
            // Released once the next request is out: a HotSync with nothing asked of it ends.
            if (held)
                m_control.releaseHotSync();
        });
}

void OrderSyncSequence::transferFinished(bool success)
{
    switch (m_iSyncStep) {
    case CustomersRequested:
        if (!success)
            return stop(QStringLiteral("Transfer of Customer Table: Failed"),
                        QStringLiteral("receiving the customer table"));
        appendLog(QStringLiteral("Transfer of Customer Table: Successful"));
        if (!removeReceivedFile(TableFiles::orders()))
            return;
        m_view.showStatus(QStringLiteral("Transferring Order Table..."));
        receive(TableFiles::orders(), OrdersRequested);
        return;
    case OrdersRequested: {
        if (!success)
            return stop(QStringLiteral("Transfer of Order Table: Failed"), QStringLiteral("receiving the order table"));
        appendLog(QStringLiteral("Transfer of Order Table: Successful"));
        m_view.showStatus(QStringLiteral("Building Order..."));
        buildOrderFile();
        return;
    }
    case OrderTableSent:
        // The bar keeps its last place until the HotSync ends.
        m_progressStep.clear();
        if (!success)
            return stop(QStringLiteral("Upload of Order: Failed"), QStringLiteral("clearing the handheld's orders"));
        appendLog(QStringLiteral("Upload of Order: Successful"));
        m_steps.orderTableConfirmed(m_deviceName, m_log);
        if (m_printing) {
            m_userTablePending = true;
            return;
        }
        requestUserTable();
        return;
    case UserInfoRequested: {
        if (!success)
            return stop(QStringLiteral("Transfer of User Table: Failed"), QStringLiteral("receiving the user table"));
        m_complete = true;
        m_bEmailFailed = false;
        m_failedMessages.clear();
        appendLog(QStringLiteral("Email Order"));
        m_view.showStatus(QStringLiteral("Emailing Order..."));
        // Without a new order file there is nothing to deliver. What fails stays in the outbox.
        if (m_orderFileWritten) {
            const OrderDeliveries::Outcome delivered = m_deliveries.deliverNew(m_orderFile, m_log);
            m_failedMessages = delivered.failedMessages;
            m_bEmailFailed = !delivered.failedSteps.isEmpty();
            if (!delivered.failedSteps.isEmpty())
                m_outcome.failedStep = delivered.failedSteps.join(QStringLiteral(" and "));
        }
        return;
    }
    default:
        return;
    }
}

void OrderSyncSequence::requestUserTable()
{
    if (!removeReceivedFile(TableFiles::userInfo()))
        return;
    m_view.showStatus(QStringLiteral("Transferring User Table..."));
    receive(TableFiles::userInfo(), UserInfoRequested);
}

void OrderSyncSequence::hotSyncEnded()
{
    // The entry is written once the order file's build, or the receipt print, is over.
    if (m_building || m_printing) {
        m_endPending = true;
        return;
    }
    finishHotSync();
}

void OrderSyncSequence::finishHotSync()
{
    m_endPending = false;
    m_inHotSync = false;
    m_progressStep.clear();
    m_view.showProgress(QString(), 0, 0);
    if (!m_outcome.failed() && !m_complete)
        m_outcome.failedStep = QStringLiteral("the HotSync ended before all tables were exchanged");
    if (!m_log.finishEntry())
        m_boxes.tell(m_log.errorString(), MessageIcon::Warning);
    m_view.checkSettings();
    m_view.showSyncOutcome(m_outcome);
    for (const QString& message : std::as_const(m_failedMessages))
        m_boxes.tell(message, MessageIcon::Critical);
    m_deliveries.sendWaitingAfterHotSync();
}
