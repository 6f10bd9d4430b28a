#pragma once

#include <QString>

#include <functional>

class SyncLog;

// Builds CUSTOMER.mdb from the customer export, one row per line into the first eight columns;
// later columns (the purchase order number the salesperson enters on the handheld) keep the
// table's default. Appends its lines to the sync log entry and says whether it succeeded. On a
// failure the rows deleted and added so far stay, and every file it opened is released again.
class CustomerBuilder
{
public:
    CustomerBuilder(QString applicationFolder, QString exportPath, SyncLog& log);

    static const int kExportValueCount = 8;

    bool build();
    // Told how far the export has been read: bytes read of its size.
    void setProgress(std::function<void(qint64 read, qint64 size)> progress) { m_progress = std::move(progress); }
    QString errorString() const { return m_error; }

private:
    bool buildTable();
    bool fail(const QString& error);

    QString m_folder;
    QString m_exportPath;
    SyncLog& m_log;
    QString m_error;
    std::function<void(qint64, qint64)> m_progress;
};
