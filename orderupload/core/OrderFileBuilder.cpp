#include "OrderFileBuilder.h"

#include "DurableFile.h"
#include "FolderPaths.h"
#include "MessageBoxes.h"
#include "OrderLineFormat.h"
#include "SyncLog.h"
#include "TableFile.h"
#include "TableFiles.h"

#include <QFileInfo>

#include <memory>

namespace {

const char kLineEnd[] = "\r\n";
const QString kCustomerQuery = QStringLiteral("Select C_CUSTPO, C_CUSTID from SFTable Where C_CUSTPO is not null;");
// One pass over both tables: customers in their table's order (the outer loop, which CROSS JOIN
// keeps), each customer's order lines in theirs (the index on O_CUSTID holds equal codes in row
// order). The lines met are those of carriedLines(): NOCASE matches codes the way the handheld's
// tables compare text, whatever collation the order table's design gives the column, and a
// customer without a code takes the lines with an empty one. The purchase order number comes
// last, after the order table's own columns.
const QString kOrderLines =
    QStringLiteral("Select o.*, c.C_CUSTPO from customers.SFTable AS c CROSS JOIN main.SFTable AS o "
                   "On o.O_CUSTID = ifnull(c.C_CUSTID, '') COLLATE NOCASE Where c.C_CUSTPO is not null;");
// Each customer's lines are read by row number from all over the order table: a page cache that
// holds the whole table (up to 64 MiB, for the length of one build) reads every page only once.
const QString kReadCache = QStringLiteral("PRAGMA cache_size = -65536");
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
    if (!orderTable.execute(attachCustomers(), {customerPath}) || !orderTable.execute(kReadCache))
        return fail(orderTable.errorString());
    {
        // An order row is written once per appearance of its customer: a customer table that lists
        // one customer over and over would make the file grow with the square of the tables.
        constexpr qint64 kMaxLinesPerOrderRow = 100;
        qint64 maxLines = 0;
        qint64 orderRows = 0;
        {
            const std::unique_ptr<TableQuery> count =
                orderTable.query(QStringLiteral("SELECT count(*) FROM main.SFTable"));
            if (!count->next())
                return fail(count->errorString());
            orderRows = count->integer(0);
            maxLines = kMaxLinesPerOrderRow * orderRows;
        }
        // A customer listed twice writes its lines twice: the bar never goes past its end.
        const auto report = [this, orderRows](qint64 done) {
            if (m_progress)
                m_progress(qMin(done, orderRows), orderRows);
        };
        report(0);
        const std::unique_ptr<TableQuery> rows = orderTable.query(kOrderLines);
        const int purchaseOrderColumn = rows->columnCount() - 1;
        const OrderLineFormat format(rows->columnNames().mid(0, purchaseOrderColumn));
        QByteArray lines;
        lines.reserve(kWriteSize + 4096);
        while (rows->next()) {
            if (m_lines >= maxLines)
                return fail(QStringLiteral("The order file %1 was not written: it would hold more than %2 lines for "
                                           "the %3 order lines of the handheld. The customer table lists a customer "
                                           "too many times. The orders stay on the handheld.")
                                .arg(m_orderFilePath)
                                .arg(maxLines)
                                .arg(maxLines / kMaxLinesPerOrderRow));
            format.appendLine(*rows, purchaseOrderColumn, lines);
            lines += kLineEnd;
            ++m_lines;
            if (m_lines % kProgressLines == 0)
                report(m_lines);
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
        report(orderRows);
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
