#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// How late the window's thread answers, for the benchmarks. Only when the environment variable
// BINSTOCKING_LATENESS_LOG names a file: a precise timer ticks every 10 ms on the window's thread,
// and each gap between two ticks that is the longest so far, or 50 ms or more, is appended to the
// file as one line at once (unbuffered, so a script can read it even after killing the program),
// with what the window showed before and after the gap; a summary line when the probe ends.
// Without the variable nothing is made and nothing runs.
class WindowLatenessProbe : public QObject
{
public:
    static constexpr const char* kVariable = "BINSTOCKING_LATENESS_LOG";
    static constexpr int kIntervalMs = 10;
    static constexpr int kReportFromMs = 50;

    // where describes what the window shows (its HotSync step); read once a tick.
    static WindowLatenessProbe* startIfAsked(QObject* parent, std::function<QString()> where);
    ~WindowLatenessProbe() override;

    qint64 longestGapMs() const { return m_longestMs; }

private:
    WindowLatenessProbe(const QString& path, std::function<QString()> where, QObject* parent);
    void tick();
    void writeSummary();
    void writeLine(const QString& line);

    QFile m_file;
    std::function<QString()> m_where;
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    QString m_whereBefore;
    qint64 m_longestMs = 0;
    qint64 m_longestEndedAt = 0;
    qint64 m_ticks = 0;
    bool m_summaryWritten = false;
};
