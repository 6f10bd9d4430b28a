/*
 * Runs a Python script as a child process and learns its ports from its standard output before the
 * constructor returns. Without a READY line in time, the main port stays 0 and ok() is false. The
 * same code finds free ports by binding them briefly, and makes test certificates by running
 * openssl in steps that build on each other's files.
 */
#include "LoopbackServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpServer>

namespace {
constexpr int kStartTimeoutMs = 15000;
}

LoopbackServer::LoopbackServer(const QString& script, const QStringList& arguments)
{
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    QStringList{QDir(QStringLiteral(TEST_SERVERS_DIR)).filePath(script)} + arguments);
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        if (!m_process.canReadLine()) {
            m_process.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1)));
            continue;
        }
        const QStringList words = QString::fromUtf8(m_process.readLine()).trimmed().split(QLatin1Char(' '));
        if (words == QStringList{QStringLiteral("READY")}) {
            // The main port is set only at READY, so a script that prints "PORT 20001" and then
            // ends early still leaves ok() false.
            m_port = m_ports.value(QStringLiteral("PORT"));
            return;
        }
        if (words.size() == 2)
            m_ports.insert(words.at(0), words.at(1).toInt());
    }
}

LoopbackServer::~LoopbackServer()
{
    stop();
}

QString LoopbackServer::errorOutput()
{
    return QString::fromUtf8(m_process.readAllStandardError());
}

void LoopbackServer::stop()
{
    // Lets the destructor call stop() again after a test has already done so.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

int LoopbackServer::unusedPort()
{
    // Below the kernel's ephemeral range, where no outgoing connection takes it meanwhile, and
    // within what a signed 16-bit port setting can hold.
    static quint16 next = quint16(20000 + QCoreApplication::applicationPid() % 10000);
    for (int tries = 0; tries < 2000; ++tries) {
        // Stepping on before the probe makes successive calls return different ports, even when
        // the earlier one is not in use yet. With process id 12345 the count starts at 22345, so
        // the first port tried is 22346.
        next = next >= 32000 ? 20000 : next + 1;
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, next))
            return next;
    }
    return 0;
}

TestCertificates TestCertificates::make(const QString& folder)
{
    TestCertificates made;
    const QDir dir(folder);
    QDir().mkpath(folder);
    made.caFile = dir.filePath(QStringLiteral("ca.pem"));
    made.certFile = dir.filePath(QStringLiteral("server.pem"));
    made.keyFile = dir.filePath(QStringLiteral("server.key"));
    const QString caKey = dir.filePath(QStringLiteral("ca.key"));
    const QString request = dir.filePath(QStringLiteral("server.csr"));
    const QString extensions = dir.filePath(QStringLiteral("server.ext"));
    QFile ext(extensions);
    if (!ext.open(QIODevice::WriteOnly) || ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n") < 0) {
        made.error = ext.errorString();
        return made;
    }
    // Closing flushes the text to disk, where the last openssl step reads it.
    ext.close();
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The order matters: first the authority's key and self-signed certificate, then the server's
    // key and request, then the signature that needs all of them but the server's key.
    const QList<QStringList> steps{
        QStringList{"req", "-x509"} + ec +
            QStringList{"-keyout", caKey, "-out", made.caFile, "-days", "2", "-subj", "/CN=Delivery Test CA"},
        QStringList{"req"} + ec + QStringList{"-keyout", made.keyFile, "-out", request, "-subj", "/CN=127.0.0.1"},
        QStringList{"x509", "-req", "-in", request, "-CA", made.caFile, "-CAkey", caKey, "-CAcreateserial", "-out",
                    made.certFile, "-days", "2", "-extfile", extensions},
    };
    for (const QStringList& step : steps) {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), step);
        // waitForFinished() also returns false when openssl cannot be started. The paths in made
        // are filled in even then, so only an empty error marks success.
        if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
            openssl.exitCode() != 0) {
            made.error = QStringLiteral("openssl %1 failed: %2")
                             .arg(step.join(QLatin1Char(' ')), QString::fromLocal8Bit(openssl.readAllStandardError()));
            return made;
        }
    }
    return made;
}
