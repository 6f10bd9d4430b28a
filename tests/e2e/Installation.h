#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A copy of the built application folder in a test's own folder, run the way a user would: the
// real programs and the real handheld command as separate processes, with the test's private
// config and runtime folders, headless, with a fixed locale and time zone.
class Installation
{
public:
    // Copies the built application folder to folder. ok() tells whether the copy is complete.
    explicit Installation(const QString& folder);
    bool ok() const { return m_ok; }
    QString folder() const { return m_folder; }
    QString file(const QString& name) const;
    QProcessEnvironment environment() const { return m_environment; }

    struct Run
    {
        int exitCode = -1; // -1: did not finish in time or crashed
        QString out;
        QString err;
        QString describe() const;
    };
    // Runs the installed handheld command to its end.
    Run handheld(const QStringList& arguments) const;

private:
    QString m_folder;
    QProcessEnvironment m_environment;
    bool m_ok = false;
};

// One of the installed programs, running while this object lives: it is ended however the test
// leaves its scope, so a failed check never leaves a program behind holding the handheld link.
class RunningProgram
{
public:
    // extraEnvironment: variables set for this program only, on top of the installation's.
    RunningProgram(const Installation& installation, const QString& program,
                   const QProcessEnvironment& extraEnvironment = QProcessEnvironment());
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 processId() const { return m_process.processId(); }
    // Everything the program wrote to its standard output so far.
    QString output();
    // What the program wrote to its standard error so far (Qt warnings, crash messages).
    QString errorOutput();
    void stop();

private:
    QProcess m_process;
};

// A private X display (Xvfb) for a program whose message boxes a test must answer, as a user
// would: by pressing Enter on the box, which presses its default button.
class VirtualDisplay
{
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ok() const { return !m_display.isEmpty(); }
    // environment with the variables that show windows on this display.
    QProcessEnvironment onDisplay(QProcessEnvironment environment) const;
    // Presses Enter on every box shown with this title; how many there were.
    int answerBoxes(const QString& title) const;

private:
    QProcess m_server;
    QString m_display;
};
