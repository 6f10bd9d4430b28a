#pragma once

#include <QString>

#include <functional>
#include <memory>

class DurableFileWriter;

class MessageBoxes;
class SyncLog;

// BuildOrderList2: turns the customer and order tables received from the handheld into the
// order file for the business system, one line per order line of every customer that carries a
// purchase order number.
//
// The file is written under a temporary name in the output folder and takes its own name only
// once complete, so a failed build never leaves a partial file for the business system to
// import while the same orders stay on the handheld. An existing order file is never replaced.
class OrderFileBuilder
{
public:
    // workPath: the application folder holding customer.mdb and order.mdb.
    // orderFilePath: the file to write, see OrderFileName::path().
    OrderFileBuilder(QString workPath, QString orderFilePath, SyncLog& log, MessageBoxes& boxes);

    // Which order lines the order file carries: those whose O_CUSTID matches, without regard to
    // case, the code of a customer with a purchase order number; a customer without a code takes
    // the lines with an empty one. For queries on the order table with the customer table
    // attached as "customers" (attachCustomers(), the customer table's path bound).
    static QString attachCustomers() { return QStringLiteral("ATTACH DATABASE ? AS customers"); }
    static QString carriedLines()
    {
        return QStringLiteral("O_CUSTID COLLATE NOCASE IN (SELECT ifnull(C_CUSTID, '') FROM customers.SFTable "
                              "WHERE C_CUSTPO IS NOT NULL)");
    }

    static QString noCustomerMessage() { return QStringLiteral("ERROR: Customer information was not transmitted 2."); }
    static QString noItemsLogLine() { return QStringLiteral("There were no items to transfer in BuildOrderList2()"); }

    // True only when the order file now exists with at least one line. Otherwise false, with a
    // message box (no customer with a purchase order number, or an error's description) or the
    // log line for no order lines; then no file of that name has been made.
    bool build();
    // build() in two steps: prepare() writes the whole file and syncs it without giving it its
    // name (what the same failures as build() report), publish() then gives it its name. Between
    // the two, what must be durable before the order file appears is written.
    bool prepare();
    bool publish();
    ~OrderFileBuilder();

    // Lines an earlier order file carries were taken out of the order table before this build.
    // When they were all it held for customers with a purchase order number, there is nothing new
    // to write, which is no missing order: build() then returns false without the log line for
    // no order lines, and nothingNew() says so.
    void setLinesLeftOut(int count) { m_linesLeftOut = count; }
    bool nothingNew() const { return m_nothingNew; }

    // How far the build has gone, out of twice the rows the order table holds: for a table sorted
    // on disk, first the rows read, then as many again for the order lines written; for one read in
    // place, two for each line written. Told every few thousand rows and, at the end, as the whole.
    // Called on the thread that builds.
    using Progress = std::function<void(qint64 done, qint64 total)>;
    void setProgress(Progress progress) { m_progress = std::move(progress); }

    // An order table up to this size is read in place with a page cache that holds it whole; a
    // larger one is read front to back and sorted on disk, with memory that does not grow with it.
    static constexpr qint64 kDefaultWholeTableLimit = 32 * 1024 * 1024;
    void setWholeTableLimit(qint64 bytes) { m_wholeTableLimit = bytes; }

    int linesWritten() const { return m_lines; }
    // The cause of the last failure; empty after a success.
    QString errorString() const { return m_error; }

private:
    bool fail(const QString& description);

    QString m_workPath;
    QString m_orderFilePath;
    SyncLog& m_log;
    MessageBoxes& m_boxes;
    int m_lines = 0;
    int m_linesLeftOut = 0;
    bool m_nothingNew = false;
    QString m_error;
    Progress m_progress;
    qint64 m_wholeTableLimit = kDefaultWholeTableLimit;
    std::unique_ptr<DurableFileWriter> m_out; // prepared, not yet published
};
