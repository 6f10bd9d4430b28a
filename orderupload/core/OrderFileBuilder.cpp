#include "OrderFileBuilder.h"

#include "FolderPaths.h"
#include "MessageBoxes.h"
#include "OrderLineFormat.h"
#include "SyncLog.h"
#include "TableFile.h"

#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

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

} // namespace

OrderFileBuilder::OrderFileBuilder(QString workPath, QString orderFilePath, SyncLog& log, MessageBoxes& boxes)
    : m_workPath(std::move(workPath)), m_orderFilePath(std::move(orderFilePath)), m_log(log), m_boxes(boxes)
{
}

QString OrderFileBuilder::orderFilePath(const QString& outPath, const QString& userName, qint32 fileIndex)
{
    return FolderPaths::join(outPath, userName + QString::number(fileIndex) + QStringLiteral(".txt"));
}

bool OrderFileBuilder::fail(const QString& description)
{
    m_error = description;
    m_boxes.tell(description);
    return false;
}

bool OrderFileBuilder::build()
{
    m_lines = 0;
    m_nothingNew = false;
    m_error.clear();
    const QFileInfo target(m_orderFilePath);
    const QString cannotWrite = QStringLiteral("Cannot write the order file %1: %2").arg(m_orderFilePath);
    if (target.exists())
        return fail(cannotWrite.arg(QStringLiteral("an order file of that name already exists")));

    // Nameless where the file system allows, else hidden and without the .txt ending, so that
    // nothing picks it up before it is complete; removed on every return unless it has taken
    // the order file's name.
    QTemporaryFile out(
        FolderPaths::join(target.path(), QLatin1Char('.') + target.fileName() + QStringLiteral(".XXXXXX")));
    if (!out.open())
        return fail(cannotWrite.arg(out.errorString()));
    // The business system's import may run as another user.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                       QFileDevice::ReadOther);

    QString customerPath;
    {
        TableFile customerTable;
        if (!customerTable.open(FolderPaths::join(m_workPath, QStringLiteral("customer.mdb"))))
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
    if (!orderTable.open(FolderPaths::join(m_workPath, QStringLiteral("order.mdb"))))
        return fail(orderTable.errorString());
    if (!orderTable.execute(attachCustomers(), {customerPath}) || !orderTable.execute(kReadCache))
        return fail(orderTable.errorString());
    {
        // An order row is written once per appearance of its customer: a customer table that lists
        // one customer over and over would make the file grow with the square of the tables.
        constexpr qint64 kMaxLinesPerOrderRow = 100;
        qint64 maxLines = 0;
        {
            const std::unique_ptr<TableQuery> count =
                orderTable.query(QStringLiteral("SELECT count(*) FROM main.SFTable"));
            if (!count->next())
                return fail(count->errorString());
            maxLines = kMaxLinesPerOrderRow * count->integer(0);
        }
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
            if (lines.size() >= kWriteSize) {
                if (out.write(lines) != lines.size())
                    return fail(cannotWrite.arg(out.errorString()));
                lines.resize(0);
            }
        }
        if (rows->hasError())
            return fail(rows->errorString());
        if (out.write(lines) != lines.size())
            return fail(cannotWrite.arg(out.errorString()));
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
    // On disk before it takes its name: the handheld's orders are deleted once the build succeeds.
    if (!out.flush())
        return fail(cannotWrite.arg(out.errorString()));
    if (::fsync(out.handle()) != 0)
        return fail(cannotWrite.arg(qt_error_string(errno)));
    // Takes the order file's name in one step, and refuses it when a file of that name appeared
    // while this build ran.
    if (!out.rename(m_orderFilePath))
        return fail(cannotWrite.arg(out.errorString()));
    out.setAutoRemove(false); // it would now remove the order file itself
    // The name itself lives in the folder: make it as lasting as the content.
    const int folder = ::open(QFile::encodeName(QFileInfo(m_orderFilePath).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool named = folder >= 0 && ::fsync(folder) == 0;
    const int cause = errno;
    if (folder >= 0)
        ::close(folder);
    if (!named) {
        QFile::remove(m_orderFilePath);
        return fail(cannotWrite.arg(qt_error_string(cause)));
    }
    return true;
}
