#pragma once

#include <QByteArrayView>
#include <QString>
#include <QTemporaryFile>

// The one way this system writes a file that must survive a crash or a power cut: the content is
// written beside its target, synced, given the target's name in one step, and the folder is synced
// so that the name lasts as long as the content. A reader sees the old file or the new one, never
// a part of either.
namespace DurableFile {

enum class Existing
{
    Replace, // the target is replaced in one step
    Keep     // a file of the target's name is never overwritten: the naming fails instead
};

enum class Access
{
    Private,    // 0600: tables, records, settings, keys
    FollowUmask // what the user's umask gives a new file: order files and receipts others may read
};

// Makes the file written at `written` (in the target's folder) durable and gives it target's name,
// then syncs the folder. False with error when any step fails; `written` then still exists unless
// it was already renamed.
bool putInPlace(const QString& written, const QString& target, Existing existing, QString* error = nullptr);

// Syncs a folder, so that names made or removed in it last.
bool syncFolder(const QString& folder, QString* error = nullptr);

// Removes a file and syncs its folder; true when the file is gone.
bool remove(const QString& path, QString* error = nullptr);

// Writes data to target durably in one go.
bool write(const QString& target, QByteArrayView data, Existing existing, Access access, QString* error = nullptr);

// The permissions a new file gets for access.
QFileDevice::Permissions permissions(Access access);

} // namespace DurableFile

// A file written piece by piece and published under its name only when complete. Until then it
// has no name where the file system allows (else a hidden one beside the target), so nothing that
// watches the folder picks it up early, and a crash leaves nothing behind. Discarded when
// destroyed unpublished.
class DurableFileWriter
{
public:
    DurableFileWriter(QString target, DurableFile::Existing existing, DurableFile::Access access);

    bool open();
    bool write(QByteArrayView data);
    // Content on disk, not yet named: what must be durable before the name appears can follow.
    bool sync();
    // Gives the synced content its name and syncs the folder.
    bool publish();
    // sync() and publish().
    bool commit() { return sync() && publish(); }

    // The file being written, for writers that need a path (a PDF printer).
    QString temporaryPath() const { return m_file.fileName(); }
    QString errorString() const { return m_error; }

private:
    bool fail(const QString& cause);

    QString m_target;
    DurableFile::Existing m_existing;
    DurableFile::Access m_access;
    QTemporaryFile m_file;
    bool m_synced = false;
    QString m_error;
};
