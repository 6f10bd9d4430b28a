#include "Installation.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {
constexpr int kCommandTimeoutMs = 30000;

bool copyFolder(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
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

Installation::Installation(const QString& folder)
    : m_folder(folder), m_environment(QProcessEnvironment::systemEnvironment())
{
    // XDG_CONFIG_HOME and XDG_RUNTIME_DIR come from the test's TestEnvironment, already in ours.
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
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
        process.kill();
        process.waitForFinished();
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    if (finished && process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}

QString Installation::Run::describe() const
{
    return QStringLiteral("exit %1\nstdout:\n%2stderr:\n%3").arg(exitCode).arg(out, err);
}

RunningProgram::RunningProgram(const Installation& installation, const QString& program,
                               const QProcessEnvironment& extraEnvironment)
{
    QProcessEnvironment environment = installation.environment();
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
    return QString::fromLocal8Bit(m_process.readAllStandardError());
}

void RunningProgram::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished();
}
