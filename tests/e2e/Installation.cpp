/*
 * Copies the built application folder, runs programs from the copy as child processes and, where
 * message boxes need answers, gives them a private X server. Installation fixes the environment
 * once, and handheld() and RunningProgram both start from it. VirtualDisplay::onDisplay() adjusts
 * such an environment so that windows appear on the Xvfb screen, where answerBoxes() finds them by
 * title. Constructors report no failure themselves: callers ask ok() or isRunning() before going
 * on.
 */
#include "Installation.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {
// Limits each single wait, so a call that waits several times can take longer in total.
constexpr int kCommandTimeoutMs = 30000;

// Stops at the first failure and leaves the partial copy behind. QFile::copy does not overwrite,
// so a file already present in the target makes it fail. A missing source folder yields no entries
// and still returns true; the constructor notices that by the absent executables.
bool copyFolder(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    // Folders are listed too, so that empty ones are recreated; hidden entries are left out
    // without QDir::Hidden.
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(source));
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target))
                return false;
            continue;
        }
        // QFile::copy keeps the permissions, so the executables stay executable.
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(source, target))
            return false;
    }
    return true;
}
} // namespace

// Takes a snapshot of the process environment, so the TestEnvironment must exist before this
// object; variables changed later do not reach the programs.
Installation::Installation(const QString& folder)
    : m_folder(folder), m_environment(QProcessEnvironment::systemEnvironment())
{
    // XDG_CONFIG_HOME and XDG_RUNTIME_DIR come from the test's TestEnvironment, already in ours.
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // LC_ALL takes precedence over LANG and the other locale variables of the machine.
    m_environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    m_environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    m_environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    m_ok = copyFolder(QStringLiteral(APP_DIR), folder) && QFileInfo(file(QStringLiteral("quennet"))).isExecutable() &&
           QFileInfo(file(QStringLiteral("pellory"))).isExecutable() &&
           QFileInfo(file(QStringLiteral("handheld"))).isExecutable();
}

QString Installation::file(const QString& name) const
{
    return QDir(m_folder).filePath(name);
}

Installation::Run Installation::handheld(const QStringList& arguments) const
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start(file(QStringLiteral("handheld")), arguments);
    Run run;
    const bool finished = process.waitForFinished(kCommandTimeoutMs);
    if (!finished) {
        // The second wait collects the killed process, so the output it wrote before the time-out
        // can still be read and reported.
        process.kill();
        process.waitForFinished();
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    // After a crash exitCode() means nothing, so the -1 stays, as it does after a time-out or a
    // failed start.
    if (finished && process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}

QString Installation::Run::describe() const
{
    // Both outputs are filled in by one arg() call, so a %3 printed by the command is not replaced
    // by the error text.
    return QStringLiteral("exit %1\nstdout:\n%2stderr:\n%3").arg(exitCode).arg(out, err);
}

RunningProgram::RunningProgram(const Installation& installation, const QString& program,
                               const QProcessEnvironment& extraEnvironment)
{
    QProcessEnvironment environment = installation.environment();
    // Inserted last, so these values win over the installation's, for example xcb over offscreen.
    environment.insert(extraEnvironment);
    m_process.setProcessEnvironment(environment);
    m_process.setWorkingDirectory(installation.folder());
    m_process.start(installation.file(program), {});
    m_process.waitForStarted();
}

RunningProgram::~RunningProgram()
{
    stop();
}

QString RunningProgram::errorOutput()
{
    // Reading empties the buffer: a second call returns only what arrived after the first.
    return QString::fromLocal8Bit(m_process.readAllStandardError());
}

QString RunningProgram::output()
{
    return QString::fromLocal8Bit(m_process.readAllStandardOutput());
}

// May be called more than once; the destructor calls it again. The program is killed outright and
// gets no chance to save or tidy up.
void RunningProgram::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished();
}

VirtualDisplay::VirtualDisplay()
{
    // Xvfb picks a free display and names it on the given descriptor.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1024x768x24")});
    if (!m_server.waitForStarted(kCommandTimeoutMs))
        return;
    // Waits for a whole line, since the number may arrive in pieces; a time-out or the server's
    // exit ends the loop.
    while (!m_server.canReadLine() && m_server.waitForReadyRead(kCommandTimeoutMs)) {
    }
    // A line "99" becomes the display ":99"; without a line m_display stays empty and ok() is
    // false.
    const QString number = QString::fromLatin1(m_server.readLine()).trimmed();
    if (!number.isEmpty())
        m_display = QLatin1Char(':') + number;
}

VirtualDisplay::~VirtualDisplay()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    // Asks first, because a killed X server leaves its lock file and socket behind.
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished();
    }
}

QProcessEnvironment VirtualDisplay::onDisplay(QProcessEnvironment environment) const
{
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

// The title becomes part of a regular expression, so special characters in it need escaping by the
// caller. The anchors keep a longer title that merely contains it from matching. Returns 0 when no
// such box is visible yet.
int VirtualDisplay::answerBoxes(const QString& title) const
{
    auto xdotool = [this](const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("xdotool"), arguments);
        process.waitForFinished(kCommandTimeoutMs);
        return QString::fromLatin1(process.readAllStandardOutput());
    };
    const QStringList windows = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')})
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // --sync waits until the window has the focus; otherwise Return could go to another window.
    for (const QString& window : windows)
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window, QStringLiteral("key"),
                 QStringLiteral("Return")});
    return int(windows.size());
}
