/*
 * Measures how long the window's thread stays away from its event loop by timing the gaps between
 * ticks of a timer on that thread. Making the probe writes a start line, tick() adds the notable
 * gaps, and the summary follows at quit or on destruction, whichever comes first.
 */
#include "WindowLatenessProbe.h"

#include <QCoreApplication>
#include <QDateTime>

WindowLatenessProbe* WindowLatenessProbe::startIfAsked(QObject* parent, std::function<QString()> where)
{
    const QString path = qEnvironmentVariable(kVariable);
    if (path.isEmpty())
        return nullptr;
    auto* probe = new WindowLatenessProbe(path, std::move(where), parent);
    // The constructor cannot return a failure, so an open file is the sign of success. Without one
    // the timer was never started.
    if (probe->m_file.isOpen())
        return probe;
    qWarning("%s: cannot write %s: %s; the window's lateness is not measured", kVariable, qPrintable(path),
             qPrintable(probe->m_file.errorString()));
    delete probe;
    return nullptr;
}

WindowLatenessProbe::WindowLatenessProbe(const QString& path, std::function<QString()> where, QObject* parent)
    : QObject(parent), m_file(path), m_where(std::move(where))
{
    // Unbuffered: each line reaches the file when written, so a kill loses none of them.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return;
    writeLine(QStringLiteral("start\tpid=%1\tinterval_ms=%2\tat_ms=%3")
                  .arg(QCoreApplication::applicationPid())
                  .arg(kIntervalMs)
                  .arg(QDateTime::currentMSecsSinceEpoch()));
    // Called during construction already, so whatever the function reads must exist before the
    // probe is made.
    m_whereBefore = m_where();
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &WindowLatenessProbe::tick);
    // The window may outlive the event loop (or never be destroyed): the summary is written at quit.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &WindowLatenessProbe::writeSummary);
    m_sinceTick.start();
    m_timer.start();
}

WindowLatenessProbe::~WindowLatenessProbe()
{
    if (m_file.isOpen())
        writeSummary();
}

void WindowLatenessProbe::tick()
{
    // Reads and restarts the clock in one step, so no time is lost between gaps. An undisturbed
    // tick gives about 10, the interval itself, not 0.
    const qint64 gapMs = m_sinceTick.restart();
    ++m_ticks;
    const QString where = m_where();
    // Gaps of 12, 11, 60 and 55 give three lines: 12 and 60 as new longest ones, and 55 for
    // reaching the limit while the longest stays 60.
    const bool longest = gapMs > m_longestMs;
    if (longest || gapMs >= kReportFromMs) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (longest) {
            m_longestMs = gapMs;
            m_longestEndedAt = now;
        }
        // Both step texts go in last and through one arg() call, so a percent sign followed by
        // digits in one is not taken for a place marker.
        writeLine(QStringLiteral("gap\tgap_ms=%1\tstart_ms=%2\tend_ms=%3\tlongest_ms=%4\tbefore=%5\tafter=%6")
                      .arg(gapMs)
                      .arg(now - gapMs)
                      .arg(now)
                      .arg(m_longestMs)
                      .arg(m_whereBefore, where));
    }
    m_whereBefore = where;
}

void WindowLatenessProbe::writeSummary()
{
    // Quitting and the destructor both lead here; the flag keeps it to one summary.
    if (m_summaryWritten)
        return;
    m_summaryWritten = true;
    writeLine(QStringLiteral("summary\tlongest_ms=%1\tended_ms=%2\tticks=%3")
                  .arg(m_longestMs)
                  .arg(m_longestEndedAt)
                  .arg(m_ticks));
}

void WindowLatenessProbe::writeLine(const QString& line)
{
    // Tabs and line ends inside a step's text would break the line's fields.
    QString text = line;
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    m_file.write((text + QLatin1Char('\n')).toUtf8());
}
