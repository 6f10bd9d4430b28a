/*
 * Filters the control's notifications by creator code and passes them to the hooks of the derived
 * class, while receive and send fill in the creator code and library for requests the other way.
 */
#include "SyncSequence.h"

#include "SyncControl.h"

SyncSequence::SyncSequence(SyncControl& control, QObject* parent) : QObject(parent), m_control(control)
{
    connect(&m_control, &SyncControl::notification, this, &SyncSequence::onNotification);
}

void SyncSequence::onNotification(qint32 kind, qint32 result)
{
    // Exactly "QN27": the same letters in another case belong to another application.
    if (m_control.creatorCode() != creatorCode())
        return;
    switch (kind) {
    case SyncControl::HotSyncStart:
        m_running = true;
        hotSyncStarted();
        break;
    case SyncControl::TransferFinished:
        transferFinished(result != 0);
        break;
    case SyncControl::HotSyncEnd:
        // Cleared before the hook, so isHotSyncRunning() is already false inside hotSyncEnded(),
        // just as it is already true inside hotSyncStarted().
        m_running = false;
        hotSyncEnded();
        break;
    default:
        break;
    }
}

void SyncSequence::receive(const QString& path, int major, int minor)
{
    // The versions are cut to eight bits, so they must lie within 0 to 255; 256 would arrive as 0.
    m_control.transferFromHandheld(path, creatorCode(), dataAccessLibrary(), 0, quint8(major), quint8(minor));
}

void SyncSequence::send(const QString& path, int major, int minor)
{
    m_control.transferToHandheld(path, creatorCode(), dataAccessLibrary(), 0, quint8(major), quint8(minor));
}
