/*
 * Puts content on disk before its name, and the name on disk before success is reported. The
 * one-shot write() runs a DurableFileWriter through open, write and commit; callers that take the
 * steps singly must keep that order, with sync() before publish() where something else has to
 * happen in between. putInPlace() does the second half for a file that is already written.
 * Failures come back as false plus a text: the free functions fill an optional error string, the
 * writer keeps its own in m_error.
 */
#include "DurableFile.h"

#include "SystemError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns false so that a caller can report and fail in one return statement; error may be null.
bool setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// Serves files and folders alike, since fsync needs no write access to the descriptor. The text in
// what is used for messages only and may differ from path: putInPlace() syncs the temporary file
// but names the target.
bool syncPath(const QString& path, int flags, QString* error, const QString& what)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return setError(error, QStringLiteral("Cannot open %1 to save it: %2").arg(what, systemError(errno)));
    const bool synced = ::fsync(fd) == 0;
    // Kept before close(), which may change errno.
    const int cause = errno;
    ::close(fd);
    if (!synced)
        return setError(error, QStringLiteral("Cannot save %1: %2").arg(what, systemError(cause)));
    return true;
}

// The umask, read without changing it (umask(2) can only be read by setting it, which would race
// with other threads creating files).
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        // Read whole: a /proc file has size 0, so QFile::atEnd() is true before the first line.
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray& line : lines) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The value is octal: "Umask:" is cut off, the rest is trimmed to "0022", and base
                // 8 makes that 18, the same as 022.
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
        }
    }
    // Used when /proc cannot be read or has no usable line; new files then get 0644.
    return 022;
}

} // namespace

namespace DurableFile {

QFileDevice::Permissions permissions(Access access)
{
    if (access == Access::Private)
        return QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // With a umask of 027 this gives 0666 & ~027 = 0640: the owner reads and writes, the group
    // reads, others get nothing.
    const mode_t mode = 0666 & ~currentUmask();
    QFileDevice::Permissions result;
    if (mode & S_IRUSR)
        result |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
    if (mode & S_IWUSR)
        result |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    if (mode & S_IRGRP)
        result |= QFileDevice::ReadGroup;
    if (mode & S_IWGRP)
        result |= QFileDevice::WriteGroup;
    if (mode & S_IROTH)
        result |= QFileDevice::ReadOther;
    if (mode & S_IWOTH)
        result |= QFileDevice::WriteOther;
    return result;
}

bool syncFolder(const QString& folder, QString* error)
{
    return syncPath(folder, O_RDONLY | O_DIRECTORY, error, folder);
}

bool putInPlace(const QString& written, const QString& target, Existing existing, QString* error)
{
    // The content must be durable before it takes the name, or a crash could leave the target's
    // name on a file whose data never reached the disk.
    if (!syncPath(written, O_RDONLY, error, target))
        return false;
    const QByteArray from = QFile::encodeName(written);
    const QByteArray to = QFile::encodeName(target);
    if (existing == Existing::Replace) {
        if (::rename(from.constData(), to.constData()) != 0)
            return setError(error, QStringLiteral("Cannot put %1 in place: %2").arg(target, systemError(errno)));
    } else {
        // link(2) never replaces a file: it fails when the name is taken, however late it was taken.
        if (::link(from.constData(), to.constData()) != 0) {
            const int cause = errno;
            return setError(
                error, cause == EEXIST
                           ? QStringLiteral("Cannot put %1 in place: a file of that name already exists").arg(target)
                           : QStringLiteral("Cannot put %1 in place: %2").arg(target, systemError(cause)));
        }
        ::unlink(from.constData());
    }
    return syncFolder(QFileInfo(target).absolutePath(), error);
}

bool remove(const QString& path, QString* error)
{
    // A file that is already missing counts as removed, and its folder is still synced so that an
    // earlier removal lasts too.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        return setError(error, QStringLiteral("Cannot delete %1: %2").arg(path, systemError(errno)));
    return syncFolder(QFileInfo(path).absolutePath(), error);
}

bool write(const QString& target, QByteArrayView data, Existing existing, Access access, QString* error)
{
    DurableFileWriter writer(target, existing, access);
    if (writer.open() && writer.write(data) && writer.commit())
        return true;
    return setError(error, writer.errorString());
}

} // namespace DurableFile

DurableFileWriter::DurableFileWriter(QString target, DurableFile::Existing existing, DurableFile::Access access)
    : m_target(std::move(target)), m_existing(existing), m_access(access)
{
    const QFileInfo info(m_target);
    // The same folder as the target, because a rename cannot cross file systems. QTemporaryFile
    // replaces the XXXXXX with characters that make the name unique.
    m_file.setFileTemplate(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
}

bool DurableFileWriter::fail(const QString& cause)
{
    m_error = QStringLiteral("Cannot write %1: %2").arg(m_target, cause);
    return false;
}

bool DurableFileWriter::open()
{
    m_error.clear();
    m_synced = false;
    // Only spares needless work: the name can still be taken later, and the rename in publish() is
    // what decides.
    if (m_existing == DurableFile::Existing::Keep && QFileInfo::exists(m_target))
        return fail(QStringLiteral("a file of that name already exists"));
    if (!m_file.open())
        return fail(m_file.errorString());
    // QTemporaryFile creates its files as 0600 already, so private ones need no change.
    if (m_access != DurableFile::Access::Private && !m_file.setPermissions(DurableFile::permissions(m_access)))
        return fail(m_file.errorString());
    return true;
}

bool DurableFileWriter::write(QByteArrayView data)
{
    if (m_file.write(data.data(), data.size()) != data.size())
        return fail(m_file.errorString());
    return true;
}

bool DurableFileWriter::sync()
{
    // Qt's own buffer has to reach the system first, as fsync covers only what the system has been
    // given. A full disk may show here rather than in write().
    if (!m_file.flush())
        return fail(m_file.errorString());
    if (::fsync(m_file.handle()) != 0)
        return fail(systemError(errno));
    // Stays set until the next open() and makes publish() skip its own sync, so all writing has to
    // be done before.
    m_synced = true;
    return true;
}

bool DurableFileWriter::publish()
{
    if (!m_synced && !sync())
        return false;
    if (m_existing == DurableFile::Existing::Keep) {
        // Takes its name in one step (a link for a nameless file), refused when the name is taken.
        if (!m_file.rename(m_target))
            return fail(m_file.errorString());
    } else {
        // Asking for the name gives a nameless file one, which the plain rename below needs.
        // QTemporaryFile::rename() would not do here, as it refuses to replace an existing file.
        const QString written = m_file.fileName();
        if (::rename(QFile::encodeName(written).constData(), QFile::encodeName(m_target).constData()) != 0)
            return fail(systemError(errno));
    }
    m_file.setAutoRemove(false); // it would now remove the target itself
    m_file.close();
    QString error;
    // When this fails, the new file already stands under the target's name; only its lasting
    // through a crash is in doubt.
    if (!DurableFile::syncFolder(QFileInfo(m_target).absolutePath(), &error)) {
        m_error = error;
        return false;
    }
    return true;
}
