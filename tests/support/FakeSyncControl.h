#pragma once

#include "SyncControl.h"

#include <QList>
#include <QStringList>

// The sync control for window and sequence tests. Requests are recorded; the test plays the
// device: it starts a HotSync, answers the outstanding requests one by one and ends the HotSync.
class FakeSyncControl : public SyncControl
{
    Q_OBJECT
public:
    struct Request
    {
        bool toHandheld = false;
        QString path;
        QString creatorCode;
        QString dataAccessLibrary;
        qint32 reserved = 0;
        quint8 majorVersion = 0;
        quint8 minorVersion = 0;
        QString table() const; // base name, upper case
    };

    using SyncControl::SyncControl;

    bool isEnabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    QString creatorCode() const override { return m_creator; }
    QString deviceName() const override { return m_deviceName; }
    // The handheld the next HotSyncs come from.
    void setDeviceName(const QString& name) { m_deviceName = name; }
    void transferToHandheld(const QString& path, const QString& creator, const QString& library, qint32 reserved,
                            quint8 major, quint8 minor) override;
    void transferFromHandheld(const QString& path, const QString& creator, const QString& library, qint32 reserved,
                              quint8 major, quint8 minor) override;

    // Kind 1 with the given creator code.
    void startHotSync(const QString& creator = QStringLiteral("QN27"));
    // Kind 3 for the oldest outstanding request; false when none is outstanding.
    bool answer(bool success);
    // Kind 2.
    void endHotSync();
    // A whole HotSync: start, then each outstanding request answered with the next result (true
    // once results run out), then the end. Returns how many requests were answered.
    int runHotSync(QList<bool> results = {}, const QString& creator = QStringLiteral("QN27"));

    const QList<Request>& requests() const { return m_requests; }
    QStringList requestLog() const; // "from CUSTOMER", "to ORDER", ...
    int outstanding() const { return int(m_outstanding.size()); }

private:
    void record(bool toHandheld, const QString& path, const QString& creator, const QString& library, qint32 reserved,
                quint8 major, quint8 minor);
    bool m_enabled = false;
    QString m_creator;
    QString m_deviceName;
    QList<Request> m_requests;
    QList<Request> m_outstanding;
};
