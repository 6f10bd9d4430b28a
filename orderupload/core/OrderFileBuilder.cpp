#include "OrderFileBuilder.h"

#include "DurableFile.h"
#include "FolderPaths.h"
#include "MessageBoxes.h"
#include "OrderLineFormat.h"
#include "SyncLog.h"
#include "TableFile.h"
#include "TableFiles.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <limits>
#include <memory>

namespace {

const char kLineEnd[] = "\r\n";
const QString kCustomerQuery = QStringLiteral("Select C_CUSTPO, C_CUSTID from SFTable Where C_CUSTPO is not null;");
// The customers with a purchase order number, in the customer table's own order (NOT INDEXED); a
// customer without a code takes the lines with an empty one. The code column takes the affinity of
// the order table's O_CUSTID (codeAffinity): stored so, a code compares with the order lines'
// codes as the customer table's value would, and an index on it serves the lookups.
QStringList orderCustomers(const QString& codeAffinity)
{
    return {
        QStringLiteral("CREATE TEMP TABLE order_customers (position INTEGER PRIMARY KEY, code %1, purchase_order)")
            .arg(codeAffinity),
        QStringLiteral("INSERT INTO temp.order_customers (code, purchase_order) SELECT ifnull(C_CUSTID, ''), C_CUSTPO "
                       "FROM customers.SFTable NOT INDEXED WHERE C_CUSTPO IS NOT NULL"),
        QStringLiteral("CREATE INDEX temp.order_customers_code ON order_customers (code COLLATE NOCASE)"),
    };
}

// The affinity SQLite gives a column of this declared type, as a type name of our own: the file's
// text never goes into a command.
QString affinityOf(const QString& declaredType)
{
    const QString type = declaredType.toUpper();
    if (type.contains(QLatin1String("INT")))
        return QStringLiteral("INTEGER");
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB")) ||
        type.contains(QLatin1String("TEXT")))
        return QStringLiteral("TEXT");
    if (type.isEmpty() || type.contains(QLatin1String("BLOB")))
        return QStringLiteral("BLOB");
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA")) ||
        type.contains(QLatin1String("DOUB")))
        return QStringLiteral("REAL");
    return QStringLiteral("NUMERIC");
}

// Both ways give the lines of carriedLines(), NOCASE matching codes the way the handheld's tables
// compare text: customers in the customer table's order, each customer's lines in row order, and
// the purchase order number last, after the order table's columns that the line writes (%1).
//
// A table that fits the page cache is read per customer through its index on O_CUSTID, which holds
// equal codes in row order: its rows come from all over the file, each page read once.
const QString kOrderLinesByCustomer =
    QStringLiteral("SELECT %1, c.purchase_order FROM temp.order_customers AS c CROSS JOIN main.SFTable AS o "
                   "ON o.O_CUSTID = c.code COLLATE NOCASE;");
// A larger one is read once, front to back (NOT INDEXED), and its lines are sorted by customer in
// SQLite's sorter, which keeps a few MiB in memory and the rest in temporary files (never in memory)
// and sorts its pieces on two threads of its own: memory stays flat however many lines there are.
const QString kOrderLinesSorted = QStringLiteral("SELECT %1, c.purchase_order FROM main.SFTable AS o NOT INDEXED "
                                                 "CROSS JOIN temp.order_customers AS c "
                                                 "ON o.O_CUSTID = c.code COLLATE NOCASE ORDER BY c.position, o.rowid;");
// (The connection's guard allows no sort threads; this raises it for this connection's own query.)
const QStringList kSortSettings = {QStringLiteral("PRAGMA temp_store = FILE"), QStringLiteral("PRAGMA threads = 2")};
// The sorted query reads and sorts the whole table in its first step: that step may take this long
// per row on top of a table file's usual limit, however large a genuine table is.
constexpr qint64 kSortMicrosecondsPerRow = 20;
// How often the customer listed most often is listed, and how many lines the file would hold.
const QString kMostListings = QStringLiteral("SELECT ifnull(max(listed), 0) FROM (SELECT count(*) AS listed FROM "
                                             "temp.order_customers GROUP BY code COLLATE NOCASE)");
const QString kLineCount = QStringLiteral(
    "SELECT count(*) FROM main.SFTable AS o JOIN temp.order_customers AS c ON o.O_CUSTID = c.code COLLATE NOCASE");
// Written in pieces of about this size.
constexpr qsizetype kWriteSize = 256 * 1024;
// Progress is told every so many lines: often enough for a bar to move, rarely enough to cost nothing.
constexpr int kProgressLines = 4096;

} // namespace

OrderFileBuilder::OrderFileBuilder(QString workPath, QString orderFilePath, SyncLog& log, MessageBoxes& boxes)
    : m_workPath(std::move(workPath)), m_orderFilePath(std::move(orderFilePath)), m_log(log), m_boxes(boxes)
{
}

OrderFileBuilder::~OrderFileBuilder() = default;

bool OrderFileBuilder::fail(const QString& description)
{
    m_error = description;
    m_boxes.tell(description);
    return false;
}

bool OrderFileBuilder::build()
{
    return prepare() && publish();
}

bool OrderFileBuilder::publish()
{
    if (!m_out || !m_out->publish()) {
        const QString error =
            m_out ? m_out->errorString()
                  : QStringLiteral("Cannot write the order file %1: it was not prepared").arg(m_orderFilePath);
        m_out.reset();
        return fail(error);
    }
    m_out.reset();
    return true;
}

bool OrderFileBuilder::prepare()
{
    m_out.reset();
    m_lines = 0;
    m_nothingNew = false;
    m_error.clear();
    const QFileInfo target(m_orderFilePath);
    const QString cannotWrite = QStringLiteral("Cannot write the order file %1: %2").arg(m_orderFilePath);
    if (target.exists())
        return fail(cannotWrite.arg(QStringLiteral("an order file of that name already exists")));

    // Nameless until it is complete and all that makes its lines delivered is on disk; it is
    // discarded on every return unless it has taken the order file's name.
    auto writer = std::make_unique<DurableFileWriter>(m_orderFilePath, DurableFile::Existing::Keep,
                                                      DurableFile::Access::FollowUmask);
    if (!writer->open())
        return fail(writer->errorString());

    QString customerPath;
    {
        TableFile customerTable;
        if (!customerTable.open(FolderPaths::join(m_workPath, TableFiles::forReading(TableFiles::customers()))))
            return fail(customerTable.errorString());
        customerPath = customerTable.path();
        const std::unique_ptr<TableQuery> rows = customerTable.query(kCustomerQuery);
        const bool anyCustomer = rows->next();
        if (rows->hasError())
            return fail(rows->errorString());
        if (!anyCustomer) {
            m_error = noCustomerMessage();
            m_boxes.tell(m_error);
            return false;
        }
    }

    TableFile orderTable;
    if (!orderTable.open(FolderPaths::join(m_workPath, TableFiles::forReading(TableFiles::orders()))))
        return fail(orderTable.errorString());
    if (!orderTable.execute(attachCustomers(), {customerPath}))
        return fail(orderTable.errorString());
    const qint64 tableBytes = QFileInfo(orderTable.path()).size();
    const bool sort = tableBytes > m_wholeTableLimit;
    const QString cacheSize = QStringLiteral("PRAGMA cache_size = -%1").arg(qMax<qint64>(tableBytes / 1024 + 1, 2048));
    const int customerCode = orderTable.columnIndex(QStringLiteral("O_CUSTID"));
    const QString codeAffinity =
        affinityOf(customerCode < 0 ? QString() : orderTable.columns().at(customerCode).declaredType);
    for (const QString& command : (sort ? kSortSettings : QStringList{cacheSize}) + orderCustomers(codeAffinity)) {
        if (!orderTable.execute(command))
            return fail(orderTable.errorString());
    }
    {
        qint64 orderRows = 0;
        {
            const std::unique_ptr<TableQuery> count =
                orderTable.query(QStringLiteral("SELECT count(*) FROM main.SFTable"));
            if (!count->next())
                return fail(count->errorString());
            orderRows = count->integer(0);
        }
        // An order row is written once per appearance of its customer: a customer table that lists
        // one customer over and over would make the file (and the sort before it) grow with the
        // square of the tables. Lines are counted only when some customer is listed that often.
        constexpr qint64 kMaxLinesPerOrderRow = 100;
        const qint64 maxLines = kMaxLinesPerOrderRow * orderRows;
        {
            const std::unique_ptr<TableQuery> listings = orderTable.query(kMostListings);
            if (!listings->next())
                return fail(listings->errorString());
            if (listings->integer(0) > kMaxLinesPerOrderRow) {
                const std::unique_ptr<TableQuery> count = orderTable.query(kLineCount);
                if (!count->next())
                    return fail(count->errorString());
                if (count->integer(0) > maxLines)
                    return fail(QStringLiteral("The order file %1 was not written: it would hold more than %2 lines "
                                               "for the %3 order lines of the handheld. The customer table lists a "
                                               "customer too many times. The orders stay on the handheld.")
                                    .arg(m_orderFilePath)
                                    .arg(maxLines)
                                    .arg(orderRows));
            }
        }
        // Sorted, the bar's first half is the order table read, its second the lines written; read
        // in place, each line written counts twice. A customer listed twice writes its lines twice,
        // and the bar stops at its end.
        const auto report = [this, orderRows](qint64 done) {
            if (m_progress)
                m_progress(qMin(done, 2 * orderRows), 2 * orderRows);
        };
        const qint64 linesFrom = sort ? orderRows : 0;
        const int perLine = sort ? 1 : 2;
        report(0);
        // Only the columns the line writes are read (all that SELECT * gives, generated ones too);
        // their names are the format's own, never the file's.
        const QStringList written = OrderLineFormat::writtenColumns(
            orderTable.query(QStringLiteral("SELECT * FROM main.SFTable"))->columnNames());
        QStringList selected;
        for (const QString& name : written)
            selected.append(QStringLiteral("o.") + name);
        const QString columns = selected.isEmpty() ? QStringLiteral("o.rowid") : selected.join(QStringLiteral(", "));
        const std::unique_ptr<TableQuery> rows =
            orderTable.query((sort ? kOrderLinesSorted : kOrderLinesByCustomer).arg(columns));
        const int purchaseOrderColumn = rows->columnCount() - 1;
        const OrderLineFormat format(written);
        qint64 rowsRead = 0;
        if (sort) {
            rows->setScanProgress([&report, &rowsRead](qint64 read) {
                if (read - rowsRead < kProgressLines)
                    return;
                rowsRead = read;
                report(read);
            });
        }
        // The sorted query does all its reading in the step that gives the first line.
        bool readingTable = sort;
        const int usualLimitMs = orderTable.timeLimitMs();
        if (sort)
            orderTable.setTimeLimitMs(int(qMin<qint64>(usualLimitMs + orderRows * kSortMicrosecondsPerRow / 1000,
                                                       std::numeric_limits<int>::max())));
        const auto restoreLimit = qScopeGuard([&] { orderTable.setTimeLimitMs(usualLimitMs); });
        QByteArray lines;
        lines.reserve(kWriteSize + 4096);
        while (rows->next()) {
            if (readingTable) {
                readingTable = false;
                rows->setScanProgress({});
                orderTable.setTimeLimitMs(usualLimitMs);
                report(orderRows);
            }
            format.appendLine(*rows, purchaseOrderColumn, lines);
            lines += kLineEnd;
            ++m_lines;
            if (m_lines % kProgressLines == 0)
                report(linesFrom + perLine * m_lines);
            if (lines.size() >= kWriteSize) {
                if (!writer->write(lines))
                    return fail(writer->errorString());
                lines.resize(0);
            }
        }
        if (rows->hasError())
            return fail(rows->errorString());
        if (!writer->write(lines))
            return fail(writer->errorString());
        report(2 * orderRows);
    }
    orderTable.close();

    if (m_lines == 0 && m_linesLeftOut > 0) {
        m_nothingNew = true;
        return false;
    }
    if (m_lines == 0) {
        m_error = noItemsLogLine();
        m_log.appendLine(m_error);
        return false;
    }
    // On disk before anything else happens: the handheld's orders are deleted once it is published.
    if (!writer->sync())
        return fail(writer->errorString());
    m_out = std::move(writer);
    return true;
}
