#include "OrderFileBuilder.h"

#include "FolderPaths.h"
#include "MessageBoxes.h"
#include "OrderLineFormat.h"
#include "SyncLog.h"
#include "TableFile.h"

#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryFile>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QLatin1String kLineEnd("\r\n");
const QString kCustomerQuery = QStringLiteral("Select C_CUSTPO, C_CUSTID from SFTable Where C_CUSTPO is not null;");
// The customer code is bound, never spliced in. NOCASE matches codes the way the handheld's
// tables compare text, whatever collation the order table's design gives the column.
const QString kOrderQuery = QStringLiteral("Select * from SFTable Where O_CUSTID = ? COLLATE NOCASE;");

struct Customer
{
    QString purchaseOrder;
    QString code;
};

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

    QList<Customer> customers;
    {
        TableFile customerTable;
        if (!customerTable.open(FolderPaths::join(m_workPath, QStringLiteral("customer.mdb"))))
            return fail(customerTable.errorString());
        const std::unique_ptr<TableQuery> rows = customerTable.query(kCustomerQuery);
        while (rows->next())
            customers.append({rows->value(0).toString(), rows->value(1).toString()});
        if (rows->hasError())
            return fail(rows->errorString());
    }
    if (customers.isEmpty()) {
        m_error = noCustomerMessage();
        m_boxes.tell(m_error);
        return false;
    }

    TableFile orderTable;
    if (!orderTable.open(FolderPaths::join(m_workPath, QStringLiteral("order.mdb"))))
        return fail(orderTable.errorString());
    std::unique_ptr<OrderLineFormat> format;
    QStringEncoder encoder(QStringConverter::System);
    QVariantList row;
    for (const Customer& customer : std::as_const(customers)) {
        const std::unique_ptr<TableQuery> rows = orderTable.query(kOrderQuery, {customer.code});
        if (!format)
            format = std::make_unique<OrderLineFormat>(rows->columnNames());
        QString lines;
        while (rows->next()) {
            row.resize(rows->columnCount());
            for (int i = 0; i < row.size(); ++i)
                row[i] = rows->value(i);
            lines += format->line(customer.purchaseOrder, row) + kLineEnd;
            ++m_lines;
        }
        if (rows->hasError())
            return fail(rows->errorString());
        const QByteArray bytes = encoder.encode(lines);
        if (out.write(bytes) != bytes.size())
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
