/*
 * Transfers asked of this sync control move no data; each goes into a lasting history and into a
 * queue of open requests. Answers leave the queue oldest first and reach listeners through the
 * notification signal. A directly connected listener that asks for another transfer while handling
 * a notification adds to the queue runHotSync() is draining, so a chain of transfers runs to its
 * end in one call.
 */
#include "FakeSyncControl.h"

#include <QFileInfo>

QString FakeSyncControl::Request::table() const
{
    // Only the last suffix goes: "/x/order.db" gives "ORDER", "a.b.db" gives "A.B".
    return QFileInfo(path).completeBaseName().toUpper();
}

void FakeSyncControl::record(bool toHandheld, const QString& path, const QString& creator, const QString& library,
                             qint32 reserved, quint8 major, quint8 minor)
{
    const Request request{toHandheld, path, creator, library, reserved, major, minor};
    m_requests.append(request);
    m_outstanding.append(request);
}

void FakeSyncControl::transferToHandheld(const QString& path, const QString& creator, const QString& library,
                                         qint32 reserved, quint8 major, quint8 minor)
{
    record(true, path, creator, library, reserved, major, minor);
}

void FakeSyncControl::transferFromHandheld(const QString& path, const QString& creator, const QString& library,
                                           qint32 reserved, quint8 major, quint8 minor)
{
    record(false, path, creator, library, reserved, major, minor);
}

void FakeSyncControl::startHotSync(const QString& creator)
{
    m_creator = creator;
    emit notification(HotSyncStart, 0);
}

bool FakeSyncControl::answer(bool success)
{
    if (m_outstanding.isEmpty())
        return false;
    m_outstanding.removeFirst();
    emit notification(TransferFinished, success ? -1 : 0);
    return true;
}

void FakeSyncControl::endHotSync()
{
    emit notification(HotSyncEnd, 0);
}

int FakeSyncControl::runHotSync(QList<bool> results, const QString& creator)
{
    // Requests made before the start are dropped unanswered, but they stay in m_requests and so in
    // requestLog().
    m_outstanding.clear();
    startHotSync(creator);
    int answered = 0;
    while (!m_outstanding.isEmpty()) {
        answer(results.isEmpty() ? true : results.takeFirst());
        ++answered;
    }
    endHotSync();
    return answered;
}

QStringList FakeSyncControl::requestLog() const
{
    QStringList log;
    for (const auto& request : m_requests)
        log.append((request.toHandheld ? QStringLiteral("to ") : QStringLiteral("from ")) + request.table());
    return log;
}
