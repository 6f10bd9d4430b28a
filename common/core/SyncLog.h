#pragma once

#include <QDateTime>
#include <QString>

class Clock;

// The entry of the current HotSync, built in memory and appended to LogFile.txt in the
// application folder when the HotSync ends. Lines end in CR LF; the file is in the locale's
// encoding, oldest entry first, never trimmed.
class SyncLog
{
public:
    SyncLog(QString applicationFolder, const Clock& clock);

    static QString fileName() { return QStringLiteral("LogFile.txt"); }
    QString filePath() const;

    // Replaces the entry with the start marker and the current date and time.
    void startEntry();
    void appendLine(const QString& line);
    // Appends the lines another entry collected (work that ran on its own thread).
    void appendLinesOf(const SyncLog& other) { m_entry += other.m_entry; }
    // Empties the entry (a build run by hand collects only its own lines).
    void clearEntry() { m_entry.clear(); }
    // Appends the end marker and an empty line, then the whole entry to the file (created when
    // missing). False, with errorString(), when the file cannot be written; the entry stays.
    bool finishEntry();

    const QString& entry() const { return m_entry; }
    // When the current entry was started.
    QDateTime started() const { return m_started; }
    QString errorString() const { return m_error; }

private:
    QString m_folder;
    const Clock& m_clock;
    QString m_entry;
    QString m_error;
    QDateTime m_started;
};
