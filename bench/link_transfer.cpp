// Moves a 50 MB table file each way over the handheld link and compares each direction with
// copying the same file with cp in the same run. Prints the times and the ratios. A received table
// is flushed to disk before it replaces the old one, which cp does not do, so the ratio to
// "cp, then sync of the copy" is printed as well.
#include "LinkProtocol.h"
#include "LocalSyncControl.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

#include <sqlite3.h>

namespace {

// Only printed beside the real size. The file's size follows from the row count in makeBigTable(),
// so changing this value alone changes nothing in the table.
constexpr qint64 kTargetBytes = 50LL * 1024 * 1024;
// An odd number gives median() a true middle value: of 7 sorted times it takes index 3.
constexpr int kRounds = 7;

// A customer table of about 50 MB.
bool makeBigTable(const QString& path, QString& error)
{
    QFile definition(QStringLiteral(":/schema/CUSTOMER.sql"));
    if (!definition.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("no CUSTOMER definition");
        return false;
    }
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    // The chain stops at the first failure, and ok then skips the inserts and the COMMIT. One
    // transaction around all rows spares a commit for each of them.
    bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db, definition.readAll().constData(), nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "INSERT INTO SFTable VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULL)", -1, &insert,
                                 nullptr) == SQLITE_OK;
    for (int row = 0; ok && row < 330000; ++row) {
        const QByteArray id = QByteArray::number(row);
        const QByteArray name = "Customer " + id + " Hardware and Supply Company";
        const QByteArray address = id + " Industrial Park Road, Building " + id;
        // The order here must match ?1 to ?8 in the INSERT; the ninth column is filled with NULL
        // there.
        const QByteArray values[] = {id,         name,    address,        "Springfield",
                                     "Illinois", "62701", "217-555-0100", "Pat Buyer"};
        for (int i = 0; i < 8; ++i)
            sqlite3_bind_text(insert, i + 1, values[i].constData(), int(values[i].size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        // A statement must be reset before new values can be bound to it for the next row.
        sqlite3_reset(insert);
    }
    // Finalizing a null statement does nothing, so a failed prepare may come through here. An open
    // statement would make sqlite3_close() refuse to close.
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
        error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    return ok;
}

// Sorts its own copy, so the caller's list keeps the order of the rounds. The list must not be
// empty.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

// Each round starts the handheld program's sync, and the two transfers run from the notification
// handler while the event loop waits for that process. The cp runs follow in the same round, so
// that both sides meet similar conditions.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("runtime")));
    // XDG_RUNTIME_DIR is expected to be accessible to its owner alone. It is set before the
    // control exists and before a child process starts, so they all see the same temporary folder.
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", dir.filePath(QStringLiteral("runtime")).toLocal8Bit());

    const QString handheld = QDir(QStringLiteral(APP_DIR)).filePath(QStringLiteral("handheld"));
    const QString pc = dir.filePath(QStringLiteral("pc"));
    const QString device = dir.filePath(QStringLiteral("device"));
    const QString back = dir.filePath(QStringLiteral("back"));
    QDir().mkpath(pc);
    QDir().mkpath(back);
    if (QProcess::execute(handheld, {QStringLiteral("init"), device}) != 0) {
        out << "handheld init failed\n";
        return 1;
    }
    const QString source = QDir(pc).filePath(QStringLiteral("CUSTOMER.mdb"));
    QString error;
    if (!makeBigTable(source, error)) {
        out << "making the table failed: " << error << '\n';
        return 1;
    }
    const qint64 bytes = QFileInfo(source).size();
    out << "table file: " << bytes << " bytes (" << bytes / (1024 * 1024) << " MB, aim " << kTargetBytes / (1024 * 1024)
        << " MB)\n";

    LocalSyncControl control;
    control.setEnabled(true);
    // One timer serves both directions and the cp runs. Each use restarts it, which works because
    // they follow one another.
    QElapsedTimer clock;
    QList<double> toTimes, fromTimes, cpTimes, cpSyncTimes;
    int step = 0;
    // step carries the progress of one sync: the start sets 1 and sends the file, the first
    // finished transfer sets 2 and fetches it back, the second sets 3.
    QObject::connect(&control, &SyncControl::notification, [&](qint32 kind, qint32 result) {
        // A result of 0 is the failure here, unlike the exit codes further down, where 0 is
        // success.
        if (kind == SyncControl::TransferFinished && result == 0) {
            out << "transfer failed: " << control.errorString() << '\n';
            // 99 matches neither transfer branch, so a later TransferFinished records no time, and
            // the check after the process has ended stops the benchmark.
            step = 99;
            return;
        }
        if (kind == SyncControl::HotSyncStart) {
            step = 1;
            clock.start();
            control.transferToHandheld(source, QStringLiteral("QN27"), LocalSyncControl::dataAccessLibrary(), 0, 6, 2);
        } else if (kind == SyncControl::TransferFinished && step == 1) {
            toTimes << clock.nsecsElapsed() / 1e6;
            step = 2;
            clock.start();
            control.transferFromHandheld(QDir(back).filePath(QStringLiteral("CUSTOMER.mdb")), QStringLiteral("QN27"),
                                         LocalSyncControl::dataAccessLibrary(), 0, 6, 2);
        } else if (kind == SyncControl::TransferFinished && step == 2) {
            fromTimes << clock.nsecsElapsed() / 1e6;
            step = 3;
        }
    });

    for (int round = 0; round < kRounds; ++round) {
        // Waits in an event loop as the program does; processEvents() would spin here and take a
        // core from the device.
        QProcess sync;
        QEventLoop loop;
        QObject::connect(&sync, &QProcess::finished, &loop, &QEventLoop::quit);
        // finished() is not emitted for a process that could not be started, so the error signal
        // has to end the loop too.
        QObject::connect(&sync, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        sync.start(handheld, {QStringLiteral("sync"), device});
        // When the start fails at once, quit() has come before exec() and is lost; entering the
        // loop then would wait forever.
        if (sync.state() != QProcess::NotRunning)
            loop.exec();
        // An exit code of 0 is not enough: step becomes 3 only after both transfers have finished
        // with a nonzero result.
        if (sync.exitCode() != 0 || step != 3) {
            out << "HotSync failed: " << sync.readAllStandardError() << '\n';
            return 1;
        }
        const QString copy = dir.filePath(QStringLiteral("copy.mdb"));
        // Removing the copy makes cp create a new file each time instead of overwriting one.
        QFile::remove(copy);
        clock.start();
        if (QProcess::execute(QStringLiteral("cp"), {source, copy}) != 0) {
            out << "cp failed\n";
            return 1;
        }
        // Nanoseconds to milliseconds. The figure includes starting the cp process, and the one
        // below starts two processes.
        cpTimes << clock.nsecsElapsed() / 1e6;
        QFile::remove(copy);
        clock.start();
        if (QProcess::execute(QStringLiteral("cp"), {source, copy}) != 0 ||
            QProcess::execute(QStringLiteral("sync"), {copy}) != 0) {
            out << "cp and sync failed\n";
            return 1;
        }
        cpSyncTimes << clock.nsecsElapsed() / 1e6;
    }
    const double cp = median(cpTimes);
    const double cpSync = median(cpSyncTimes);
    const double to = median(toTimes);
    const double from = median(fromTimes);
    out << QStringLiteral("median of %1 rounds: cp %2 ms, cp+sync %3 ms, to handheld %4 ms, from handheld %5 ms\n")
               .arg(kRounds)
               .arg(cp, 0, 'f', 1)
               .arg(cpSync, 0, 'f', 1)
               .arg(to, 0, 'f', 1)
               .arg(from, 0, 'f', 1);
    out << QStringLiteral("ratio to cp: to handheld %1, from handheld %2\n")
               .arg(to / cp, 0, 'f', 2)
               .arg(from / cp, 0, 'f', 2);
    out << QStringLiteral("ratio to cp+sync: to handheld %1, from handheld %2 (aim: <= 1.3)\n")
               .arg(to / cpSync, 0, 'f', 2)
               .arg(from / cpSync, 0, 'f', 2);
    return 0;
}
