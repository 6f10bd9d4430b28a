#pragma once

#include <QObject>
#include <QString>

// The handheld sync control each main window hosts. It reports the phases of a HotSync through
// notification() and moves one table file per request between the PC and the handheld.
//
// Guarantees to its host: kind 1 (HotSync start) comes before any request of a HotSync and kind 2
// (end) after the last; every request is answered by exactly one kind 3 (transfer finished, result
// non-zero on success), delivered only after the handler that made the request has returned. No
// notification is raised while a handler of this control is still running.
class SyncControl : public QObject
{
    Q_OBJECT
public:
    enum NotificationKind : qint32
    {
        HotSyncStart = 1,
        HotSyncEnd = 2,
        TransferFinished = 3
    };

    using QObject::QObject;

    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;

    // The creator code the handheld announced for the HotSync in progress.
    virtual QString creatorCode() const = 0;
    // The program works on the HotSync after its handler returned (a build on another thread): the
    // HotSync does not end for want of requests until each hold is released.
    virtual void holdHotSync() {}
    virtual void releaseHotSync() {}
    // Who the handheld of the HotSync in progress is (its HotSync user); empty when it did not say.
    virtual QString deviceName() const { return {}; }

    // Replaces the handheld table named by the file's base name with the file's content.
    virtual void transferToHandheld(const QString& tableFilePath, const QString& creatorCode,
                                    const QString& dataAccessLibrary, qint32 reserved, quint8 majorVersion,
                                    quint8 minorVersion) = 0;
    // Writes the handheld table named by the file's base name into the file.
    virtual void transferFromHandheld(const QString& tableFilePath, const QString& creatorCode,
                                      const QString& dataAccessLibrary, qint32 reserved, quint8 majorVersion,
                                      quint8 minorVersion) = 0;

signals:
    void notification(qint32 kind, qint32 result);
    // How far the table on its way to the handheld has gone, in bytes; no notification, so it may
    // come at any time, also while a handler runs.
    void transferProgress(qint64 sent, qint64 total);
};
