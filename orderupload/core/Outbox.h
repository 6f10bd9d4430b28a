#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// An order file whose deliveries are not all done: its path, the Message-ID every e-mail of it
// carries (so a mailbox can drop a repeat), and per delivery method (by key) the cause of its last
// failure, empty while it has not been tried.
struct OutboxEntry
{
    QString orderFile;
    QString messageId;
    qint64 added = 0; // ms since the epoch; the older entries go first
    QMap<QString, QString> waiting;
    QString entryFile; // the entry's own file in the outbox folder
};

// The deliveries each published order file is due, kept in the data folder ("Outbox", one small
// file per order file) until they are done, so that a server that is down, a failed HotSync, a
// crash or a power cut delays a delivery and never loses it. Every change is written durably.
class Outbox
{
public:
    explicit Outbox(QString dataFolder);

    static QString folderName() { return QStringLiteral("Outbox"); }

    // Records the methods (keys) due for an order file before it takes its name. messageIdDomain:
    // the right side of the mail's Message-ID. Nothing is recorded when methods is empty.
    bool add(const QString& orderFile, const QStringList& methods, const QString& messageIdDomain);
    // Every entry, oldest first; unreadable entry files are skipped and named in errorString().
    QList<OutboxEntry> entries();
    std::optional<OutboxEntry> entryFor(const QString& orderFile);
    // Writes the entry back; an entry with nothing waiting is removed.
    bool update(const OutboxEntry& entry);
    bool remove(const OutboxEntry& entry);

    QString errorString() const { return m_error; }

private:
    bool fail(const QString& error);
    QString entryFileFor(const QString& orderFile) const;

    QString m_folder;
    QString m_error;
};
