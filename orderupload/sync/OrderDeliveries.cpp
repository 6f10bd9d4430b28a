/*
 * Takes order files from the outbox through the delivery methods and records what is left to do. A
 * HotSync's new file comes in through deliverNew, waiting ones through sendWaiting; both hand the
 * outbox entry to deliverEntry, which strikes off each method that succeeded and keeps the last
 * error of one that failed. m_busy keeps the two from overlapping. The files deliverNew tries are
 * collected in m_triedInHotSync, so that the retry scheduled after the HotSync leaves them out.
 */
#include "OrderDeliveries.h"

#include "DeliveryMethod.h"
#include "OrderSyncSequence.h"
#include "SyncLog.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

#include <utility>

// m_outbox is declared before m_dataFolder and so reads the folder before it is moved from.
OrderDeliveries::OrderDeliveries(QString dataFolder, QList<DeliveryMethod*> methods, const UploadSettings& settings,
                                 const Clock& clock, OrderSyncView& view, QObject* parent)
    : QObject(parent), m_outbox(dataFolder), m_methods(std::move(methods)), m_settings(settings), m_clock(clock),
      m_view(view), m_dataFolder(std::move(dataFolder))
{
}

QStringList OrderDeliveries::dueMethods() const
{
    QStringList keys;
    for (const DeliveryMethod* method : m_methods) {
        if (method->isOn(m_settings))
            keys.append(method->key());
    }
    return keys;
}

DeliveryMethod* OrderDeliveries::method(const QString& key) const
{
    for (DeliveryMethod* method : m_methods) {
        if (method->key() == key)
            return method;
    }
    return nullptr;
}

bool OrderDeliveries::deliverEntry(OutboxEntry& entry, SyncLog& log, Outcome* outcome)
{
    // In the methods' order, whatever order the entry lists them in.
    for (DeliveryMethod* each : std::as_const(m_methods)) {
        if (!entry.waiting.contains(each->key()))
            continue;
        if (!each->isOn(m_settings)) {
            log.appendLine(QStringLiteral("%1 is no longer sent by %2: %2 is switched off in the settings")
                               .arg(entry.orderFile, each->name()));
            entry.waiting.remove(each->key());
        } else if (const qsizetype before = log.entry().size();
                   each->deliver(OrderDelivery{entry.orderFile, entry.messageId, m_settings, log, m_view})) {
            entry.waiting.remove(each->key());
        } else {
            // Its last error: the last line the failed delivery wrote.
            const QStringList lines = log.entry().mid(before).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
            entry.waiting[each->key()] = lines.isEmpty() ? QStringLiteral("failed") : lines.last();
            // Retries pass no outcome: their failures show only in the log and the outbox.
            if (outcome) {
                outcome->failedSteps.append(each->failedStep());
                outcome->failedMessages.append(each->failedMessage());
            }
        }
        // Recorded at once: a crash in the next delivery must not repeat this one.
        if (!m_outbox.update(entry))
            log.appendLine(QStringLiteral("Warning: ") + m_outbox.errorString());
        emit waitingChanged();
    }
    // A method this program no longer knows cannot deliver it.
    for (const QString& key : entry.waiting.keys()) {
        if (!method(key)) {
            log.appendLine(QStringLiteral("Unknown delivery \"%1\" dropped for %2").arg(key, entry.orderFile));
            entry.waiting.remove(key);
            m_outbox.update(entry);
        }
    }
    return entry.waiting.isEmpty();
}

OrderDeliveries::Outcome OrderDeliveries::deliverNew(const QString& orderFile, SyncLog& log)
{
    Outcome outcome;
    auto entry = m_outbox.entryFor(orderFile);
    if (!entry)
        return outcome; // nothing due, or already delivered by a run that took it up
    // The file is not marked as tried here, so the retry after the HotSync does not skip it. A
    // sendWaiting already running finds it on its next pass.
    if (m_busy) {
        log.appendLine(QStringLiteral("Other order files are being sent: this one is sent when they are done"));
        return outcome;
    }
    m_busy = true;
    const auto done = qScopeGuard([this] { m_busy = false; });
    m_triedInHotSync.insert(orderFile);
    deliverEntry(*entry, log, &outcome);
    return outcome;
}

bool OrderDeliveries::sendWaiting(const QSet<QString>& except)
{
    // False here means only that another run is going on, not that a delivery failed.
    if (m_busy)
        return false;
    m_busy = true;
    // m_busy is cleared before the signal, so a listener that asks isBusy() sees the run as over.
    const auto done = qScopeGuard([this] {
        m_busy = false;
        emit waitingChanged();
    });
    QSet<QString> tried = except;
    bool allSent = true;
    // Files a HotSync left waiting meanwhile are taken up too.
    for (bool more = true; more;) {
        more = false;
        for (OutboxEntry& entry : m_outbox.entries()) {
            if (tried.contains(entry.orderFile))
                continue;
            tried.insert(entry.orderFile);
            more = true;
            SyncLog log(m_dataFolder, m_clock);
            log.startEntry();
            log.appendLine(QStringLiteral("Sending Waiting Order File: ") + entry.orderFile);
            if (!QFileInfo::exists(entry.orderFile)) {
                log.appendLine(QStringLiteral("The order file no longer exists: its deliveries are dropped"));
                m_outbox.remove(entry);
            } else if (!deliverEntry(entry, log, nullptr)) {
                allSent = false;
                log.appendLine(QStringLiteral("Still waiting to be sent: ") + entry.orderFile);
            } else {
                log.appendLine(QStringLiteral("Sent: ") + entry.orderFile);
            }
            log.finishEntry();
        }
    }
    return allSent;
}

void OrderDeliveries::sendWaitingAfterHotSync()
{
    // Several calls before the timer fires make one run.
    if (m_retryScheduled)
        return;
    m_retryScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_retryScheduled = false;
        // Emptying the set spares these files this one run only; the next retry takes them up
        // again.
        const QSet<QString> justTried = std::exchange(m_triedInHotSync, {});
        sendWaiting(justTried);
    });
}

QString OrderDeliveries::waitingText()
{
    const QList<OutboxEntry> entries = m_outbox.entries();
    if (entries.isEmpty())
        return {};
    QStringList perMethod;
    // Counts files per method, so the counts can add up to more than the files: one file waiting
    // for both methods and one for FTP alone give 2 files, e-mail 1 and FTP 2.
    for (const DeliveryMethod* each : std::as_const(m_methods)) {
        const auto count = std::count_if(entries.begin(), entries.end(),
                                         [&](const OutboxEntry& e) { return e.waiting.contains(each->key()); });
        if (count > 0)
            perMethod.append(QStringLiteral("%1 %2").arg(each->name()).arg(count));
    }
    return QStringLiteral("Waiting to be sent: %1 order file%2 (%3)")
        .arg(entries.size())
        .arg(entries.size() == 1 ? QString() : QStringLiteral("s"))
        .arg(perMethod.join(QStringLiteral(", ")));
}
