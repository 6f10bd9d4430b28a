// Runs one parts build: bench_parts_build APP_FOLDER PARTS_EXPORT
// Prints "rows_ok <0|1> seconds <build time> maxrss_kb <peak resident size>" on one line.
#include "Clock.h"
#include "PartsBuilder.h"
#include "SyncLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <sys/resource.h>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    if (args.size() != 3) {
        QTextStream(stderr) << "usage: bench_parts_build APP_FOLDER PARTS_EXPORT\n";
        return 2;
    }
    SystemClock clock;
    SyncLog log(args.at(1), clock);
    QElapsedTimer timer;
    timer.start();
    // The builder is a temporary, so the timed span covers its construction and destruction as
    // well as build().
    const bool ok = PartsBuilder(args.at(1), args.at(2), log).build();
    const double seconds = timer.nsecsElapsed() / 1e9;
    // The peak is that of the whole process so far, so it is read only after the build.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    out << "ok " << (ok ? 1 : 0) << " seconds " << seconds << " maxrss_kb " << usage.ru_maxrss << '\n';
    if (!ok)
        QTextStream(stderr) << log.entry();
    // Exit code 1 means a failed build, whose log has gone to standard error; 2 means wrong
    // arguments.
    return ok ? 0 : 1;
}
