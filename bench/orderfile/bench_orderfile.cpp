// Builds the order file for 5,000 customers with purchase order numbers and 100,000 order lines
// and compares the time with the sqlite3 command writing the same join to a tab-separated file,
// measured alternately in the same run; medians. Then the same at 1,000,000 order lines, with the
// peak resident size of one build at each size: time should grow with the lines, memory not.
#include "Clock.h"
#include "MessageBoxes.h"
#include "OrderFileBuilder.h"
#include "OrderFileName.h"
#include "SyncLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>

#include <sqlite3.h>

namespace {

const int kCustomers = 5000;

// Answers each box with Ok at once and keeps its text, so a build that shows a message does not
// wait for a user.
class CountingMessageBoxes : public MessageBoxes
{
public:
    MessageAnswer show(const MessageBoxRequest& request) override
    {
        texts.append(request.text);
        return MessageAnswer::Ok;
    }
    QStringList texts;
};

// SQLite allocates the message on failure, and the caller has to release it with sqlite3_free().
bool run(sqlite3* db, const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    QTextStream(stderr) << "SQL failed: " << message << '\n';
    sqlite3_free(message);
    return false;
}

// A table file made from the installed definition and filled by fill inside one transaction.
template <typename Fill> bool makeTable(const QString& table, const QString& path, Fill fill)
{
    QFile definition(QStringLiteral(":/schema/%1.sql").arg(table));
    if (!definition.open(QIODevice::ReadOnly))
        return false;
    sqlite3* db = nullptr;
    // The order matters: fill runs only inside an open transaction, and COMMIT only when fill has
    // succeeded. After a failure, closing the connection rolls the unfinished transaction back.
    bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
              run(db, definition.readAll().constData()) && run(db, "BEGIN") && fill(db) && run(db, "COMMIT");
    sqlite3_close(db);
    return ok;
}

// Prepares the statement once and steps it count times, with bind setting the values for rows 0 to
// count - 1. Bound values survive a reset, so bind should set every parameter for each row. The
// first failed step ends the loop, and the caller's transaction is then not committed.
bool insertRows(sqlite3* db, const char* sql, int count, const std::function<void(sqlite3_stmt*, int)>& bind)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        return false;
    bool ok = true;
    for (int i = 0; ok && i < count; ++i) {
        bind(statement, i);
        ok = sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    return ok;
}

// SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because the callers pass
// temporaries that are gone before the statement is stepped.
void bindText(sqlite3_stmt* statement, int index, const QByteArray& text)
{
    sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

// Pads to five digits, so all codes have the same length: 42 gives C00042 and 4999 gives C04999.
QByteArray customerCode(int i)
{
    return QByteArray("C") + QByteArray::number(i).rightJustified(5, '0');
}

// Takes the upper of the two middle values when the count is even; the 7 and 3 runs used here give
// index 3 and index 1. The list must not be empty.
qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Counts line feeds, so a CR LF pair counts once. A file that cannot be opened gives -1, which
// matches no expected number of lines. The whole file is read into memory, which is why the memory
// figure is taken after the peak has been reset.
qint64 lineCount(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : -1;
}

// The process's peak resident size is reset (Linux: clear_refs 5) before the one build measured,
// so that the table making and the runs before it do not count.
bool resetPeakResident()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

// VmHWM is the kernel's high-water mark of resident memory. From "VmHWM:   51234 kB" the code
// drops the label, trims the blanks and takes the first word, 51234. It gives -1 when the file or
// the line is not there.
qint64 peakResidentKiB()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// What measure() hands back to main() for comparing the two sizes: the median build time and the
// peak of the extra build. Both are filled in only when measure() succeeds.
struct Figures
{
    qint64 builderNs = 0;
    qint64 peakKiB = 0;
};

// Makes the tables for orderLines lines in a folder of its own, then times runs builds against as
// many sqlite3 joins, alternately, and measures the peak resident size of one more build.
bool measure(int orderLines, int runs, QTextStream& out, Figures& figures)
{
    QTemporaryDir dir;
    // The slash at the end is needed because the table names are appended to this text directly.
    const QString work = dir.filePath(QStringLiteral("app/"));
    const QString outFolder = dir.filePath(QStringLiteral("orders/"));
    QDir().mkpath(work);
    QDir().mkpath(outFolder);
    const bool made =
        makeTable(QStringLiteral("CUSTOMER"), work + QStringLiteral("CUSTOMER.mdb"),
                  [](sqlite3* db) {
                      return insertRows(db, "INSERT INTO SFTable (C_CUSTID, C_CUSTNAME, C_CUSTPO) VALUES (?, ?, ?)",
                                        kCustomers, [](sqlite3_stmt* s, int i) {
                                            // Every customer gets a purchase order number, so the
                                            // baseline's IS NOT NULL test drops no line and both
                                            // outputs must have orderLines lines.
                                            bindText(s, 1, customerCode(i));
                                            bindText(s, 2, "Customer " + QByteArray::number(i));
                                            bindText(s, 3, "PO-" + QByteArray::number(i));
                                        });
                  }) &&
        makeTable(QStringLiteral("ORDER"), work + QStringLiteral("ORDER.MDB"), [orderLines](sqlite3* db) {
            // Lines of one customer are spread over the table, as entered visit after visit.
            return insertRows(db,
                              "INSERT INTO SFTable (O_CUSTID, O_PARTNUM, O_APARTNUM, O_ORDERQTY, O_DESCRIP1, "
                              "O_UNTPRICE, O_LOCATION, O_ORDRDATE, O_REQDATE, O_MIN, O_MAX) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                              orderLines, [](sqlite3_stmt* s, int i) {
                                  // Each customer's lines carry the date of its visit.
                                  const int customer = int((qint64(i) * 7919) % kCustomers);
                                  const QByteArray day = QByteArray::number(10 + customer % 18);
                                  // The order table holds c02919 where the customer table holds
                                  // C02919, so the join has to ignore case, as COLLATE NOCASE does
                                  // in the baseline.
                                  bindText(s, 1, customerCode(customer).toLower());
                                  bindText(s, 2, "100-" + QByteArray::number(i % 997));
                                  bindText(s, 3, "A" + QByteArray::number(i % 331));
                                  sqlite3_bind_int(s, 4, 1 + i % 24);
                                  bindText(s, 5, "Hex bolt M8x40 zinc plated");
                                  // Steps of a quarter from 0 to 9.75, which a double holds
                                  // exactly.
                                  sqlite3_bind_double(s, 6, 0.25 * (i % 40));
                                  bindText(s, 7, "B" + QByteArray::number(i % 50));
                                  bindText(s, 8, "2026-03-" + day);
                                  bindText(s, 9, "2026-04-" + day + " 12:05:09");
                                  sqlite3_bind_int(s, 10, i % 5);
                                  // Uses the same remainder as the minimum, so the maximum is
                                  // always 10 above it.
                                  sqlite3_bind_int(s, 11, 10 + i % 5);
                              });
        });
    if (!made) {
        out << "Could not make the table files\n";
        return false;
    }

    SystemClock clock;
    SyncLog log(work, clock);
    CountingMessageBoxes boxes;
    // The baseline: the same join and fields, written by the sqlite3 command with TABs and CR LF.
    const QString baselineFile = dir.filePath(QStringLiteral("baseline.txt"));
    QString attach = work + QStringLiteral("CUSTOMER.mdb");
    // The path goes into an SQL string literal, where a single quote has to be doubled: it's
    // becomes it''s.
    attach.replace(QLatin1Char('\''), QStringLiteral("''"));
    // QProcess passes these without a shell, so the TAB and the CR LF arrive unchanged. The order
    // table is the main database, and -cmd attaches the customer table before the SELECT runs.
    // Both tables are named SFTable, so the query needs the prefixes cust and main.
    const QStringList arguments = {
        work + QStringLiteral("ORDER.MDB"),
        QStringLiteral("-batch"),
        QStringLiteral("-list"),
        QStringLiteral("-separator"),
        QStringLiteral("\t"),
        QStringLiteral("-newline"),
        QStringLiteral("\r\n"),
        QStringLiteral("-cmd"),
        QStringLiteral("ATTACH DATABASE '%1' AS cust").arg(attach),
        QStringLiteral("SELECT c.C_CUSTPO, o.O_CUSTID, o.O_PARTNUM, o.O_APARTNUM, o.O_ORDERQTY, '', '', '', "
                       "o.O_LOCATION, '', o.O_ORDRDATE, o.O_REQDATE, o.O_MIN, o.O_MAX "
                       "FROM cust.SFTable AS c JOIN main.SFTable AS o ON o.O_CUSTID = c.C_CUSTID COLLATE NOCASE "
                       "WHERE c.C_CUSTPO IS NOT NULL;"),
    };

    // Runs alternate, so that a busy moment of the machine falls on both sides alike.
    QList<qint64> builderTimes;
    QList<qint64> baselineTimes;
    QString orderFile;
    for (int runNo = 1; runNo <= runs; ++runNo) {
        orderFile = OrderFileName::path(outFolder, OrderFileName::userPrefix(QStringLiteral("bench")), runNo);
        OrderFileBuilder builder(work, orderFile, log, boxes);
        QElapsedTimer timer;
        // Started after the builder has been constructed, so only build() is timed.
        timer.start();
        const bool built = builder.build();
        builderTimes.append(timer.nsecsElapsed());
        // Success alone is not enough: a build that left out lines would look faster than it is.
        if (!built || builder.linesWritten() != orderLines) {
            out << "Build failed: " << builder.errorString() << '\n';
            return false;
        }

        QProcess sqlite;
        // Truncating gives each run an empty file, so the line count below covers one run only.
        sqlite.setStandardOutputFile(baselineFile, QIODevice::Truncate);
        // The baseline time includes starting the sqlite3 process, which weighs more at the
        // smaller size.
        timer.start();
        sqlite.start(QStringLiteral(SQLITE3_SHELL), arguments);
        const bool joined =
            sqlite.waitForFinished(-1) && sqlite.exitStatus() == QProcess::NormalExit && sqlite.exitCode() == 0;
        baselineTimes.append(timer.nsecsElapsed());
        if (!joined || lineCount(baselineFile) != orderLines) {
            out << "sqlite3 failed: " << sqlite.readAllStandardError() << '\n';
            return false;
        }
    }

    const qint64 builderTime = median(builderTimes);
    const qint64 baselineTime = median(baselineTimes);
    out << "Order file: " << kCustomers << " customers, " << orderLines << " order lines, median of " << runs
        << " runs\n";
    out << "  order file builder:   " << QString::number(builderTime / 1e6, 'f', 1) << " ms ("
        << QFile(orderFile).size() << " bytes)\n";
    out << "  baseline sqlite3 join: " << QString::number(baselineTime / 1e6, 'f', 1) << " ms ("
        << QFile(baselineFile).size() << " bytes)\n";
    out << "  ratio builder/sqlite3: " << QString::number(double(builderTime) / double(baselineTime), 'f', 2)
        << " (aim: <= 1.2)\n";

    orderFile = OrderFileName::path(outFolder, OrderFileName::userPrefix(QStringLiteral("memory")), 1);
    OrderFileBuilder builder(work, orderFile, log, boxes);
    // The reset comes right before the build, after the runs above have raised the peak. When the
    // reset fails, no build is made, because its figure would include that earlier use.
    if (!resetPeakResident() || !builder.build()) {
        out << "Build for the memory figure failed: " << builder.errorString() << '\n';
        return false;
    }
    figures.builderNs = builderTime;
    // Read straight after the build, before other work in this process can raise the peak.
    figures.peakKiB = peakResidentKiB();
    out << "  peak resident size of one build: " << QString::number(figures.peakKiB / 1024.0, 'f', 1) << " MiB\n";
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    Figures small;
    Figures large;
    // The second size is measured only when the first has succeeded, since the ratios need both.
    if (!measure(100000, 7, out, small) || !measure(1000000, 3, out, large))
        return 1;
    out << "Ten times the lines (1,000,000 against 100,000):\n";
    // Ten times the lines should take about ten times as long, so 11 leaves a tenth for growth
    // beyond that.
    out << "  time ratio:   " << QString::number(double(large.builderNs) / double(small.builderNs), 'f', 2)
        << " (aim: <= 11)\n";
    out << "  memory ratio: " << QString::number(double(large.peakKiB) / double(small.peakKiB), 'f', 2)
        << " (aim: <= 1.1)\n";
    return 0;
}
