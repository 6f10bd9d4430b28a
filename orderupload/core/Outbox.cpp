/*
 * Stores what is still due for each order file as one JSON file in the outbox folder. A new entry
 * starts with its methods waiting and no cause, and goes to disk through the same update() that
 * later rewrites it; once nothing waits, that call deletes the file. Reading goes through parse(),
 * after which the entry is given the path it was read from, since update() and remove() act on
 * that path. Only add() and entries() clear m_error, so after the other calls it counts only when
 * they return false.
 */
#include "Outbox.h"

#include "DurableFile.h"
#include "FolderPaths.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>

namespace {

const QString kSuffix = QStringLiteral(".delivery");

QByteArray serialise(const OutboxEntry& entry)
{
    QJsonObject waiting;
    for (auto it = entry.waiting.cbegin(); it != entry.waiting.cend(); ++it)
        waiting.insert(it.key(), it.value());
    const QJsonObject object{{QStringLiteral("orderFile"), entry.orderFile},
                             {QStringLiteral("messageId"), entry.messageId},
                             {QStringLiteral("added"), entry.added},
                             {QStringLiteral("waiting"), waiting}};
    return QJsonDocument(object).toJson();
}

// Broken JSON, a top level that is not an object or a missing order file gives nullopt; other
// missing fields fall back to empty or 0.
std::optional<OutboxEntry> parse(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    OutboxEntry entry;
    entry.orderFile = object.value(QStringLiteral("orderFile")).toString();
    entry.messageId = object.value(QStringLiteral("messageId")).toString();
    // Milliseconds since the epoch, around 1.7e12, are far below 2^53, up to which a double holds
    // whole numbers exactly.
    entry.added = qint64(object.value(QStringLiteral("added")).toDouble());
    const QJsonObject waiting = object.value(QStringLiteral("waiting")).toObject();
    for (auto it = waiting.begin(); it != waiting.end(); ++it)
        entry.waiting.insert(it.key(), it.value().toString());
    if (entry.orderFile.isEmpty())
        return std::nullopt;
    return entry;
}

} // namespace

Outbox::Outbox(QString dataFolder) : m_folder(FolderPaths::join(dataFolder, folderName())) {}

bool Outbox::fail(const QString& error)
{
    m_error = error;
    return false;
}

// The name depends on the path alone, so entryFor() finds what add() wrote, and adding the same
// path again replaces its entry. The path is hashed as spelled: another spelling makes another
// entry.
QString Outbox::entryFileFor(const QString& orderFile) const
{
    // Named after the order file for whoever looks into the folder; the hash keeps two output
    // folders' files of one name apart.
    const QByteArray hash = QCryptographicHash::hash(orderFile.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return FolderPaths::join(m_folder,
                             QFileInfo(orderFile).fileName() + QLatin1Char('-') + QString::fromLatin1(hash) + kSuffix);
}

bool Outbox::add(const QString& orderFile, const QStringList& methods, const QString& messageIdDomain)
{
    m_error.clear();
    // Without this return update() would get an entry with nothing waiting and go on to remove a
    // file.
    if (methods.isEmpty())
        return true;
    if (!QDir().mkpath(m_folder))
        return fail(QStringLiteral("Cannot make the folder %1").arg(m_folder));
    OutboxEntry entry;
    entry.orderFile = orderFile;
    // Made once and stored with the entry, so a later attempt reads back the same ID.
    entry.messageId =
        QStringLiteral("<%1@%2>").arg(QUuid::createUuid().toString(QUuid::WithoutBraces),
                                      messageIdDomain.isEmpty() ? QStringLiteral("localhost") : messageIdDomain);
    entry.added = QDateTime::currentMSecsSinceEpoch();
    for (const QString& method : methods)
        entry.waiting.insert(method, QString());
    entry.entryFile = entryFileFor(orderFile);
    return update(entry);
}

QList<OutboxEntry> Outbox::entries()
{
    m_error.clear();
    QList<OutboxEntry> result;
    QStringList unreadable;
    const QDir folder(m_folder);
    for (const QFileInfo& info : folder.entryInfoList({QLatin1Char('*') + kSuffix}, QDir::Files)) {
        QFile file(info.filePath());
        std::optional<OutboxEntry> entry;
        // A file that cannot be opened leaves entry unset, just like one that does not parse.
        if (file.open(QIODevice::ReadOnly))
            entry = parse(file.readAll());
        if (!entry) {
            unreadable.append(info.filePath());
            continue;
        }
        entry->entryFile = info.filePath();
        result.append(*entry);
    }
    if (!unreadable.isEmpty())
        m_error = QStringLiteral("Unreadable entries of the outbox: %1").arg(unreadable.join(QStringLiteral(", ")));
    // Entries added in the same millisecond go by path.
    std::stable_sort(result.begin(), result.end(), [](const OutboxEntry& a, const OutboxEntry& b) {
        return a.added != b.added ? a.added < b.added : a.orderFile < b.orderFile;
    });
    return result;
}

// An absent entry and an unreadable one both give nullopt, and m_error stays as it was; entries()
// names the unreadable ones.
std::optional<OutboxEntry> Outbox::entryFor(const QString& orderFile)
{
    QFile file(entryFileFor(orderFile));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    auto entry = parse(file.readAll());
    if (entry)
        entry->entryFile = file.fileName();
    return entry;
}

bool Outbox::update(const OutboxEntry& entry)
{
    if (entry.waiting.isEmpty())
        return remove(entry);
    QString error;
    if (!DurableFile::write(entry.entryFile, serialise(entry), DurableFile::Existing::Replace,
                            DurableFile::Access::Private, &error))
        return fail(error);
    return true;
}

bool Outbox::remove(const OutboxEntry& entry)
{
    QString error;
    if (!DurableFile::remove(entry.entryFile, &error))
        return fail(error);
    return true;
}
