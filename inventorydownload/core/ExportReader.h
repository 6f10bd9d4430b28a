#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <functional>

// Reads a tab-separated export of the business system one record at a time, so memory stays
// the same whatever the export's size. Lines end in CR LF, LF alone or CR alone, mixed too; the
// last line may lack its line break, and a break at the very end starts no further record. Every
// line is a record, an empty one too. Values are taken as they stand (no quoting, no trimming): a
// line with fewer values gives empty strings for the rest, and whatever follows the last wanted
// value is ignored.
// The bytes are read in the locale's encoding; bytes not valid in it become replacement
// characters rather than stopping the read. A line longer than kMaxLineBytes fails the read, so
// a file without line breaks cannot make the reader hold all of it.
class ExportReader
{
public:
    // Far more than nine short values ever need.
    static constexpr qsizetype kMaxLineBytes = 1024 * 1024;

    explicit ExportReader(int valueCount);

    // Told, after each chunk read, how many bytes of the export have been read of its size.
    using Progress = std::function<void(qint64 read, qint64 size)>;
    void setProgress(Progress progress) { m_progress = std::move(progress); }

    // Opens the export; the name is matched without regard to case, as the exports' folder
    // may spell it differently. Anything but a regular file (a pipe, a device) fails at once.
    bool open(const QString& path);
    void close();
    // Reads and drops the first line, whatever it holds. Fails on a file without any line, and on
    // one whose only line has no line end.
    bool skipHeader();
    // Moves to the next record; false after the last one or on a read error (see hasError()).
    bool next();
    // The values of the current record, always exactly valueCount of them.
    const QStringList& values() const { return m_values; }

    bool hasError() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    QString path() const { return m_path; }

    // Splits one line into count values at the tab character.
    static QStringList splitRecord(QStringView line, int count);

private:
    bool readLine(QByteArrayView& line);
    bool fillBuffer();
    bool lineTooLong();

    const int m_valueCount;
    QFile m_file;
    QString m_path;
    QStringDecoder m_decoder;
    QByteArray m_buffer;
    qsizetype m_bufferPos = 0;
    bool m_atEnd = false;
    bool m_lastLineEnded = false; // whether the line last read ended in a line break
    qint64 m_lineNumber = 0;      // of the line last read, the header being line 1
    QStringList m_values;
    QString m_error;
    Progress m_progress;
};
