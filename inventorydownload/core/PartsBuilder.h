#pragma once

#include <QString>

#include <functional>

class SyncLog;

// Builds PARTS.mdb from the parts export, one row per line, and from those rows, in ascending
// P_PARTNUM1, ALT_PART.mdb with the alternate part numbers (see AlternatePart). Every step
// appends its line to the sync log entry; the result says whether the build succeeded. On a
// failure the build stops at once and what it did so far stays, but every file it opened is
// released again.
class PartsBuilder
{
public:
    PartsBuilder(QString applicationFolder, QString exportPath, SyncLog& log);

    static const int kExportValueCount = 9;

    bool build();
    // Told how far the export has been read: bytes read of its size.
    void setProgress(std::function<void(qint64 read, qint64 size)> progress) { m_progress = std::move(progress); }
    // The cause of the last failure, as it went into the log.
    QString errorString() const { return m_error; }

private:
    bool buildTables();
    bool fail(const QString& error);

    QString m_folder;
    QString m_exportPath;
    SyncLog& m_log;
    QString m_error;
    std::function<void(qint64, qint64)> m_progress;
};
