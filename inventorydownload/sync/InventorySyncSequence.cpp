#include "InventorySyncSequence.h"

#include "Clock.h"
#include "FolderPaths.h"
#include "MessageBoxes.h"
#include "SyncControl.h"
#include "SyncLog.h"

InventorySyncSequence::InventorySyncSequence(SyncControl& control, SyncLog& log, InventorySyncView& view,
                                             InventoryBuilders& builders, MessageBoxes& boxes, const Clock& clock,
                                             Context context, QObject* parent)
    : SyncSequence(control, parent)
    , m_log(log)
    , m_view(view)
    , m_builders(builders)
    , m_boxes(boxes)
    , m_clock(clock)
    , m_context(std::move(context))
{
}

void InventorySyncSequence::send(const QString& name, Step next)
{
    m_iSyncStep = next;
    SyncSequence::send(FolderPaths::resolve(m_context.workPath + name), m_context.major, m_context.minor);
}

bool InventorySyncSequence::buildParts()
{
    if (m_builders.buildParts(m_log))
        return true;
    m_iSyncStep = Stopped;
    return false;
}

void InventorySyncSequence::hotSyncStarted()
{
    m_syncStarted = m_clock.now();
    m_log.startEntry();
    if (m_view.isSettingsDialogShown()) {
        m_log.appendLine(QStringLiteral("Error: Settings form was open"));
        m_boxes.tell(QStringLiteral("Please close the settings form, and try hot sync again!"));
        m_iSyncStep = Stopped;
        return;
    }
    m_iSyncStep = PartsSent;
    m_view.showStatus(QStringLiteral("Transferring Parts..."));
    if (!buildParts())
        return;
    send(QStringLiteral("PARTS.MDB"), PartsSent);
}

void InventorySyncSequence::transferFinished(bool success)
{
    switch (m_iSyncStep) {
    case PartsSent:
        if (!success) {
            m_log.appendLine(QStringLiteral("Transfer Parts: Failed"));
            m_iSyncStep = Stopped;
            return;
        }
        m_log.appendLine(QStringLiteral("Transfer Parts: Successful"));
        m_view.showStatus(QStringLiteral("Transferring Alt Parts..."));
        send(QStringLiteral("ALT_PART.MDB"), AltPartsSent);
        return;
    case AltPartsSent:
        if (!success) {
            m_log.appendLine(QStringLiteral("Transfer Alternate Parts: Failed"));
            m_view.showStatus(QStringLiteral("Transfer of Alt Parts Failed!"));
            m_iSyncStep = Stopped;
            return;
        }
        m_log.appendLine(QStringLiteral("Transfer Alternate Parts: Successful"));
        m_view.showStatus(QStringLiteral("Transferring Customers"));
        if (!m_builders.buildCustomers(m_log)) {
            m_iSyncStep = Stopped;
            return;
        }
        send(QStringLiteral("CUSTOMER.mdb"), CustomersSent);
        return;
    case CustomersSent:
        if (!success) {
            m_log.appendLine(QStringLiteral("Transfer Customers: Failed"));
            m_iSyncStep = Stopped;
            return;
        }
        m_log.appendLine(QStringLiteral("Transfer Customers: Successful"));
        return;
    default:
        return;
    }
}

void InventorySyncSequence::hotSyncEnded()
{
    if (!m_log.finishEntry())
        m_boxes.tell(m_log.errorString(), MessageIcon::Warning);
    m_view.checkSettings();
}
