#pragma once

#include <QObject>
#include <QString>

class SyncControl;

// The base of both programs' HotSync sequences: it takes the sync control's notifications, drops
// those of other handheld applications, and hands start, transfer results and end to the program.
class SyncSequence : public QObject
{
    Q_OBJECT
public:
    // The handheld application both programs serve, and the data library named with each transfer.
    static QString creatorCode() { return QStringLiteral("QN27"); }
    static QString dataAccessLibrary() { return QStringLiteral("SDDI_PalmDB.dll"); }

    explicit SyncSequence(SyncControl& control, QObject* parent = nullptr);

    void onNotification(qint32 kind, qint32 result);
    // From the start notification of a HotSync of this application to its end notification.
    bool isHotSyncRunning() const { return m_running; }

protected:
    virtual void hotSyncStarted() = 0;
    virtual void transferFinished(bool success) = 0;
    virtual void hotSyncEnded() = 0;

    // Asks for a table from the handheld into path, or sends the table file at path to it.
    void receive(const QString& path, int major, int minor);
    void send(const QString& path, int major, int minor);

    SyncControl& m_control;

private:
    bool m_running = false;
};
