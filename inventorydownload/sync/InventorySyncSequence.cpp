/*
 * Drives the inventory HotSync: build the parts tables, send both, then build and send the
 * customer table. m_iSyncStep names the transfer whose end is awaited, and transferFinished()
 * chooses the next move by it. Builds go through m_work and come back in a finish step; m_building
 * marks that span. A link that ends meanwhile is noted in m_endPending for the HotSync's own build
 * callbacks to act on. finishHotSync() turns what was gathered into the outcome and closes the log
 * entry.
 */
#include "InventorySyncSequence.h"

#include "BackgroundWork.h"
#include "Clock.h"
#include "FolderPaths.h"
#include "MessageBoxes.h"
#include "SyncControl.h"
#include "SyncLog.h"
#include "TableFile.h"
#include "TableFiles.h"

#include <QFileInfo>

namespace {

// The rows of a table file about to be sent; -1 when they cannot be counted.
qint64 countRows(const QString& path)
{
    TableFile file;
    if (!file.open(path))
        return -1;
    const auto query = file.query(QStringLiteral("select count(*) from SFTable"));
    // A query without a row gives -1 too, and sent() then lists the table without a count.
    return query->next() ? query->value(0).toLongLong() : -1;
}

} // namespace

// With no BackgroundWork given, m_work refers to an InlineWork held by m_ownWork, which therefore
// has to be initialised before it.
InventorySyncSequence::InventorySyncSequence(SyncControl& control, SyncLog& log, InventorySyncView& view,
                                             InventoryBuilders& builders, MessageBoxes& boxes, const Clock& clock,
                                             Context context, QObject* parent, BackgroundWork* work)
    : SyncSequence(control, parent), m_log(log), m_view(view), m_builders(builders), m_boxes(boxes), m_clock(clock),
      m_context(std::move(context)), m_ownWork(work ? nullptr : std::make_unique<InlineWork>()),
      m_work(work ? *work : *m_ownWork)
{
    // Reported from the build's thread, shown on the window's.
    m_builders.setProgress([this](qint64 read, qint64 size) {
        // From another thread this queues the call, with read and size copied; on the window's own
        // thread it runs at once.
        QMetaObject::invokeMethod(this, [this, read, size] { showProgress(read, size); });
    });
    connect(&m_control, &SyncControl::transferProgress, this, [this](qint64 sent, qint64 total) {
        // m_sending is empty between one table's success and the next send(), so stray reports are
        // dropped then.
        if (!m_sending.isEmpty())
            showProgress(sent, total);
    });
}

InventorySyncSequence::~InventorySyncSequence()
{
    // A build in progress finishes first: it replaces its table whole or not at all.
    m_work.waitForAll();
    // The callback captures this object, while the builders are only referred to and may outlive
    // it.
    m_builders.setProgress({});
}

void InventorySyncSequence::build(std::function<bool(InventoryBuilders&, SyncLog&)> builder, const QStringList& counted,
                                  std::function<void(bool)> next)
{
    // Set before run(), since work done in place may already be finished when run() returns.
    m_building = true;
    m_control.holdHotSync();
    m_builders.beforeBuild();
    // The build writes to its own log and row table, shared by both lambdas. The sequence's log
    // and counts are touched only in the finish step.
    auto lines = std::make_shared<SyncLog>(QString(), m_clock);
    auto rows = std::make_shared<QHash<QString, qint64>>();
    m_work.run(
        this,
        [this, builder = std::move(builder), lines, rows, counted, workPath = m_context.workPath] {
            const bool ok = builder(m_builders, *lines);
            for (const QString& name : counted)
                rows->insert(name, countRows(FolderPaths::resolve(workPath + name)));
            return ok;
        },
        [this, lines, rows, next = std::move(next)](bool ok) {
            // The flag, counts and lines are settled before next() runs: it may send a table,
            // which looks up its count, or show the log entry. The hold on HotSyncs is lifted only
            // after that.
            m_building = false;
            m_rowCounts.insert(*rows);
            m_log.appendLinesOf(*lines);
            next(ok);
            m_control.releaseHotSync();
        });
}

void InventorySyncSequence::showProgress(qint64 done, qint64 total)
{
    // Only the steps of a HotSync move the bar; a build run by hand leaves it alone.
    if (!m_progressStep.isEmpty())
        m_view.showProgress(m_progressStep, done, total);
}

void InventorySyncSequence::send(const QString& name, Step next)
{
    // The step, name and row count are all set before the transfer starts, because its progress
    // and end are judged by them.
    m_iSyncStep = next;
    const QString path = FolderPaths::resolve(m_context.workPath + name);
    m_sending = name;
    m_sendingRows = m_rowCounts.value(name, -1);
    m_progressStep = QStringLiteral("Sending ") + name;
    showProgress(0, QFileInfo(path).size());
    SyncSequence::send(path, m_context.major, m_context.minor);
}

void InventorySyncSequence::sent()
{
    // Clearing the name below marks the table as gone, so a second call cannot list it twice. A
    // count of 1 reads "(1 row)", 0 reads "(0 rows)", and -1 leaves just the name.
    if (m_sending.isEmpty())
        return;
    if (m_sendingRows < 0)
        m_tablesSent.append(m_sending);
    else
        m_tablesSent.append(QStringLiteral("%1 (%2 %3)")
                                .arg(m_sending)
                                .arg(m_sendingRows)
                                .arg(m_sendingRows == 1 ? QStringLiteral("row") : QStringLiteral("rows")));
    m_sending.clear();
}

void InventorySyncSequence::fail(const QString& step)
{
    // m_sending is left alone, and Stopped makes transferFinished() ignore later transfers, so
    // nothing more is sent.
    m_outcome.failedStep = step;
    m_iSyncStep = Stopped;
}

void InventorySyncSequence::buildParts(std::function<void(bool)> done)
{
    // One build makes both tables, so both are counted. A failure is recorded before done() runs,
    // so that finishHotSync(), called from there, reports it.
    build([](InventoryBuilders& builders, SyncLog& log) { return builders.buildParts(log); },
          {TableFiles::forTransfer(TableFiles::parts()), TableFiles::forTransfer(TableFiles::alternateParts())},
          [this, done = std::move(done)](bool ok) {
              if (!ok)
                  fail(QStringLiteral("building the parts tables"));
              done(ok);
          });
}

void InventorySyncSequence::hotSyncStarted()
{
    m_syncStarted = m_clock.now();
    m_outcome = SyncOutcome();
    m_tablesSent.clear();
    m_sending.clear();
    // Counts from an earlier build must not be reported for this HotSync's tables.
    m_rowCounts.clear();
    m_view.showSyncOutcome(m_outcome);
    m_log.startEntry();
    if (m_building) {
        // A build asked for from the menu is still running on the same tables.
        m_log.appendLine(QStringLiteral("Error: The parts are being built; try the HotSync again when that is over"));
        fail(QStringLiteral("a build was running"));
        return;
    }
    if (m_view.isSettingsDialogShown()) {
        m_log.appendLine(QStringLiteral("Error: Settings form was open"));
        m_boxes.tell(QStringLiteral("Please close the settings form, and try hot sync again!"));
        fail(QStringLiteral("the settings dialog was open"));
        return;
    }
    // Set before the build, so a link that ends during it is judged as stopped before the customer
    // table.
    m_iSyncStep = PartsBuiltAndSent;
    m_view.showStatus(QStringLiteral("Transferring Parts..."));
    m_progressStep = QStringLiteral("Reading the parts export");
    showProgress(0, 0);
    buildParts([this](bool ok) {
        // With the link gone there is nothing to send to, so the HotSync is closed here, whether
        // or not the build succeeded.
        if (m_endPending)
            return finishHotSync();
        if (ok)
            send(TableFiles::forTransfer(TableFiles::parts()), PartsBuiltAndSent);
    });
}

void InventorySyncSequence::transferFinished(bool success)
{
    switch (m_iSyncStep) {
    case PartsBuiltAndSent:
        if (!success) {
            m_log.appendLine(QStringLiteral("Transfer Parts: Failed"));
            // Only sent() and a new HotSync clear m_sending, so it still names the table that
            // failed.
            fail(QStringLiteral("sending ") + m_sending);
            return;
        }
        m_log.appendLine(QStringLiteral("Transfer Parts: Successful"));
        sent();
        m_view.showStatus(QStringLiteral("Transferring Alt Parts..."));
        send(TableFiles::forTransfer(TableFiles::alternateParts()), AltPartsSent);
        return;
    case AltPartsSent:
        if (!success) {
            m_log.appendLine(QStringLiteral("Transfer Alternate Parts: Failed"));
            m_view.showStatus(QStringLiteral("Transfer of Alt Parts Failed!"));
            fail(QStringLiteral("sending ") + m_sending);
            return;
        }
        m_log.appendLine(QStringLiteral("Transfer Alternate Parts: Successful"));
        sent();
        m_view.showStatus(QStringLiteral("Transferring Customers"));
        m_progressStep = QStringLiteral("Reading the customer export");
        showProgress(0, 0);
        // The step stays AltPartsSent during this build and moves on in send(), so an end in
        // between counts as incomplete.
        build([](InventoryBuilders& builders, SyncLog& log) { return builders.buildCustomers(log); },
              {TableFiles::customers()},
              [this](bool ok) {
                  if (!ok)
                      fail(QStringLiteral("building the customer table"));
                  if (m_endPending)
                      return finishHotSync();
                  if (ok)
                      send(TableFiles::customers(), CustomersSent);
              });
        return;
    case CustomersSent:
        if (!success) {
            m_log.appendLine(QStringLiteral("Transfer Customers: Failed"));
            fail(QStringLiteral("sending ") + m_sending);
            return;
        }
        m_log.appendLine(QStringLiteral("Transfer Customers: Successful"));
        // Leaves the step at CustomersSent with m_sending empty, the one state that
        // finishHotSync() takes as complete.
        sent();
        return;
    default:
        return;
    }
}

void InventorySyncSequence::hotSyncEnded()
{
    // The link may end while a build runs; the entry is written once the build is over.
    if (m_building) {
        m_endPending = true;
        return;
    }
    finishHotSync();
}

void InventorySyncSequence::finishHotSync()
{
    // Cleared so that the next HotSync's first build does not finish it at once.
    m_endPending = false;
    m_outcome.started = m_syncStarted;
    // Tables that went before a failure are listed as well, beside the failed step.
    if (!m_tablesSent.isEmpty())
        m_outcome.done = QStringLiteral("sent ") + m_tablesSent.join(QStringLiteral(", "));
    // Complete once the customer table has gone; an end before that left the handheld's tables mixed.
    if (!m_outcome.failed() && (m_iSyncStep != CustomersSent || !m_sending.isEmpty()))
        m_outcome.failedStep = QStringLiteral("the HotSync ended before all tables were sent");
    // With no step named, showProgress() ignores reports that arrive late and the bar stays empty.
    m_progressStep.clear();
    m_view.showProgress(QString(), 0, 0);
    if (!m_log.finishEntry())
        m_boxes.tell(m_log.errorString(), MessageIcon::Warning);
    m_view.checkSettings();
    m_view.showSyncOutcome(m_outcome);
}
