#include "ExportReader.h"

#include "FolderPaths.h"
#include "SystemError.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const qint64 kChunkSize = 256 * 1024;
}

ExportReader::ExportReader(int valueCount)
    : m_valueCount(valueCount)
      // Stateless: a broken sequence at a line's end must not leak into the next record.
      ,
      m_decoder(QStringConverter::System, QStringConverter::Flag::Stateless)
{
}

bool ExportReader::open(const QString& path)
{
    close();
    m_error.clear();
    const QString resolved = FolderPaths::resolve(path);
    m_path = resolved;
    const auto cannotOpen = [this, &resolved](const QString& cause) {
        m_error = QStringLiteral("Cannot open the export file %1: %2").arg(resolved, cause);
        return false;
    };
    // Opened without waiting, and looked at before any read: a pipe or a device by the export's
    // name would block the read until somebody writes into it, or never end.
    const int fd = ::open(QFile::encodeName(resolved).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return cannotOpen(errno == EISDIR ? QStringLiteral("it is a folder") : systemError());
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int cause = errno;
        ::close(fd);
        if (S_ISDIR(status.st_mode))
            return cannotOpen(QStringLiteral("it is a folder"));
        return cannotOpen(S_ISREG(status.st_mode) || status.st_mode == 0
                              ? systemError(cause)
                              : QStringLiteral("it is not a regular file (a pipe, a device or a socket)"));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return cannotOpen(m_file.errorString());
    }
    return true;
}

void ExportReader::close()
{
    m_file.close();
    m_buffer.clear();
    m_bufferPos = 0;
    m_atEnd = false;
    m_lineNumber = 0;
    m_values.clear();
}

bool ExportReader::fillBuffer()
{
    m_buffer.remove(0, m_bufferPos);
    m_bufferPos = 0;
    const qsizetype kept = m_buffer.size();
    m_buffer.resize(kept + kChunkSize);
    const qint64 got = m_file.read(m_buffer.data() + kept, kChunkSize);
    if (got < 0) {
        m_buffer.resize(kept);
        m_error = QStringLiteral("Reading the export file %1 failed: %2").arg(m_path, m_file.errorString());
        return false;
    }
    m_buffer.resize(kept + got);
    if (got == 0)
        m_atEnd = true;
    else if (m_progress)
        m_progress(m_file.pos(), m_file.size());
    return true;
}

bool ExportReader::lineTooLong()
{
    m_error = QStringLiteral("Reading the export file %1 failed: line %2 is longer than %3 bytes")
                  .arg(m_path)
                  .arg(m_lineNumber + 1)
                  .arg(kMaxLineBytes);
    return false;
}

// One line without its line break; false when the file holds no further line. A line ends at
// CR LF, at LF or at CR alone: exports from some systems end their lines with a bare CR.
bool ExportReader::readLine(QByteArrayView& line)
{
    if (!m_file.isOpen()) {
        m_error = QStringLiteral("Cannot read the export: no export file is open");
        return false;
    }
    qsizetype searchFrom = m_bufferPos;
    for (;;) {
        const char* data = m_buffer.constData();
        const qsizetype size = m_buffer.size();
        qsizetype end = searchFrom;
        while (end < size && data[end] != '\n' && data[end] != '\r')
            ++end;
        // A CR as the last byte read may be the first half of a CR LF still to come.
        const bool breakComplete = end < size && (data[end] == '\n' || end + 1 < size || m_atEnd);
        if (breakComplete) {
            m_lastLineEnded = true;
            line = QByteArrayView(m_buffer).sliced(m_bufferPos, end - m_bufferPos);
            m_bufferPos = end + 1;
            if (data[end] == '\r' && m_bufferPos < size && data[m_bufferPos] == '\n')
                ++m_bufferPos;
            break;
        }
        if (m_atEnd) {
            if (m_bufferPos >= size)
                return false;
            line = QByteArrayView(m_buffer).sliced(m_bufferPos);
            m_bufferPos = size;
            m_lastLineEnded = false;
            break;
        }
        // The line so far, without a CR that may end it.
        const qsizetype scanned = end - m_bufferPos;
        if (scanned > kMaxLineBytes)
            return lineTooLong();
        if (!fillBuffer())
            return false;
        searchFrom = m_bufferPos + scanned;
    }
    if (line.size() > kMaxLineBytes)
        return lineTooLong();
    ++m_lineNumber;
    // The view stays valid until the next read: the buffer only changes in fillBuffer().
    return true;
}

bool ExportReader::skipHeader()
{
    QByteArrayView line;
    if (readLine(line)) {
        // A file that is one line without its end is no export: its records would all be taken
        // for the header, and the table built from it would be empty.
        if (m_lastLineEnded)
            return true;
        m_error = QStringLiteral("Reading the export file failed: no line end in %1").arg(m_path);
        return false;
    }
    if (!hasError())
        m_error = QStringLiteral("Reading the header line of the export file %1 failed: the file is empty").arg(m_path);
    return false;
}

bool ExportReader::next()
{
    QByteArrayView line;
    if (!readLine(line)) {
        m_values.clear();
        return false;
    }
    const QString text = m_decoder.decode(line);
    m_values = splitRecord(text, m_valueCount);
    return true;
}

QStringList ExportReader::splitRecord(QStringView line, int count)
{
    QStringList values;
    values.reserve(count);
    QStringView rest = line;
    for (int i = 0; i < count; ++i) {
        const qsizetype tab = rest.indexOf(QLatin1Char('\t'));
        if (tab < 0) {
            values.append(rest.toString());
            rest = QStringView();
        } else {
            values.append(rest.left(tab).toString());
            rest = rest.mid(tab + 1);
        }
    }
    return values;
}
