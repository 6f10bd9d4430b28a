#include "CurlFtpClient.h"

#include "FtpLocation.h"
#include "SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
const char* protocolsOf(FtpLocation::Security security)
{
    return security == FtpLocation::Security::Ssh ? "sftp" : "ftp,ftps";
}

// A path as one argument of libcurl's SFTP quote commands: in double quotes, with quotes and
// backslashes escaped by a backslash.
QString sftpQuoted(const QString& path)
{
    QString escaped = path;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}
// The user's own SSH key, newest kind first. libcurl by itself looks only for id_rsa and id_dsa,
// and an OpenSSH server of today refuses the RSA signatures libssh2 1.10 makes, so a key of a
// newer kind would go unused. Empty: none, the password alone.
QString userSshKey()
{
    for (const char* name : {".ssh/id_ed25519", ".ssh/id_ecdsa", ".ssh/id_rsa"}) {
        const QString path = QDir::home().filePath(QString::fromLatin1(name));
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}
} // namespace

CurlFtpClient::CurlFtpClient(NetworkOptions options, QObject* parent, CurlLoader loader)
    : FtpClient(parent), m_options(std::move(options)), m_worker(nullptr, loader)
{
}

void CurlFtpClient::setUrl(const QString& url)
{
    m_url = url;
    m_folders.clear();
}

void CurlFtpClient::setRemotePort(qint16 port)
{
    m_port = port;
    m_folders.clear();
}

bool CurlFtpClient::refuse(const QString& error)
{
    m_error = error;
    return false;
}

std::optional<FtpLocation> CurlFtpClient::location()
{
    QString error;
    std::optional<FtpLocation> where = FtpLocation::parse(m_url, m_port, &error);
    if (!where) {
        m_error = error[0].toUpper() + error.mid(1);
        return std::nullopt;
    }
    for (const QString& folder : m_folders)
        where->changeDirectory(folder);
    return where;
}

bool CurlFtpClient::execute(const QString& command)
{
    if (stillExecuting())
        return refuse(QStringLiteral("Still executing the previous command"));
    m_error.clear();
    const QString verb = command.section(QLatin1Char(' '), 0, 0);
    const QString rest = command.section(QLatin1Char(' '), 1);
    if (verb.compare(QLatin1String("CD"), Qt::CaseInsensitive) == 0)
        return changeDirectory(rest);
    if (verb.compare(QLatin1String("Put"), Qt::CaseInsensitive) == 0)
        return put(rest);
    if (verb.compare(QLatin1String("CLOSE"), Qt::CaseInsensitive) == 0 && rest.isEmpty())
        return close();
    return refuse(QStringLiteral("Unknown FTP command %1").arg(verb));
}

bool CurlFtpClient::run(const FtpLocation& where, const QString& url, const QString& what,
                        std::function<void(CurlEasy&)> options, std::function<void()> cleanup)
{
    const FtpLocation::Security security = where.security();
    const QString server = where.server();
    const QString userName = m_userName;
    const QString password = m_password;
    const NetworkOptions network = m_options;
    auto job = [=](CurlEasy& easy) {
        easy.begin(network, protocolsOf(security));
        easy.setSecrets({password});
        easy.setText(CURLOPT_URL, url);
        // Without a user name libcurl logs in as anonymous.
        if (!userName.isEmpty()) {
            easy.setText(CURLOPT_USERNAME, userName);
            easy.setText(CURLOPT_PASSWORD, password);
        }
        if (security == FtpLocation::Security::ExplicitTls)
            easy.setLong(CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        if (security == FtpLocation::Security::Ssh) {
            const QString key = userSshKey();
            if (!key.isEmpty())
                easy.setText(CURLOPT_SSH_PRIVATE_KEYFILE, key);
        }
        options(easy);
        CurlOutcome outcome = easy.perform();
        if (cleanup)
            cleanup();
        return outcome;
    };
    auto done = [this, what, server, userName](const CurlOutcome& outcome) {
        if (outcome.cancelled())
            m_error = QStringLiteral("%1 on %2: cancelled").arg(what, server);
        else if (outcome.code == CURLE_OPERATION_TIMEDOUT)
            m_error = QStringLiteral("%1 on %2: no answer within the time-out (%3)").arg(what, server, outcome.error);
        else if (outcome.code == CURLE_LOGIN_DENIED)
            m_error = QStringLiteral("%1 on %2: log-in as \"%3\" refused: %4")
                          .arg(what, server, userName, outcome.describe());
        else if (!outcome.ok())
            m_error = QStringLiteral("%1 on %2: %3").arg(what, server, outcome.describe());
        emit executionFinished();
    };
    return m_worker.start(std::move(job), std::move(done));
}

bool CurlFtpClient::changeDirectory(const QString& folder)
{
    // Set even when the server refuses: the next Put must not land in the folder before.
    m_folders.append(folder);
    const std::optional<FtpLocation> where = location();
    if (!where)
        return false;
    return run(*where, where->directoryUrl(), QStringLiteral("CD %1").arg(folder),
               [](CurlEasy& easy) { easy.setLong(CURLOPT_NOBODY, 1L); });
}

bool CurlFtpClient::put(const QString& arguments)
{
    const QStringList paths = FtpClient::arguments(arguments).value_or(QStringList());
    if (paths.size() != 2)
        return refuse(QStringLiteral("Put needs a local file and a remote name, not \"%1\"").arg(arguments));
    const QString local = paths.at(0);
    const QString remote = paths.at(1);
    // A name ending in '/' names a folder; a line break in a name would end the rename command
    // early and start another one.
    QStringList remoteSegments = remote.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (remoteSegments.isEmpty() || remote.endsWith(QLatin1Char('/')) ||
        std::any_of(remote.begin(), remote.end(), [](QChar c) { return c < u' '; }))
        return refuse(QStringLiteral("Put %1: not a usable remote file name").arg(remote));
    const std::optional<FtpLocation> where = location();
    if (!where)
        return false;
    // The file goes up under a hidden name beside its own and takes its name only once every byte
    // is there, so an import polling the folder never takes half a file.
    const QString name = remoteSegments.takeLast();
    const QString partName = QLatin1Char('.') + name + QStringLiteral(".part");
    FtpLocation folder = *where;
    folder.changeDirectory(remoteSegments.join(QLatin1Char('/')));
    QStringList renameCommands;
    if (where->security() == FtpLocation::Security::Ssh) {
        // An SFTP server may refuse to rename onto an existing file: the old one goes first (the
        // '*' lets that fail when there is none).
        renameCommands = {QStringLiteral("*rm ") + sftpQuoted(folder.filePath(name)),
                          QStringLiteral("rename %1 %2")
                              .arg(sftpQuoted(folder.filePath(partName)), sftpQuoted(folder.filePath(name)))};
    } else {
        // Sent in the file's folder, where the transfer left the session.
        renameCommands = {QStringLiteral("RNFR ") + partName, QStringLiteral("RNTO ") + name};
    }
    std::FILE* file = std::fopen(QFile::encodeName(local).constData(), "rb");
    if (!file)
        return refuse(QStringLiteral("Put %1: cannot read %2: %3").arg(remote, local, systemError()));
    const curl_off_t size = curl_off_t(QFileInfo(local).size());
    return run(
        *where, folder.fileUrl(partName), QStringLiteral("Put %1").arg(remote),
        [file, size, renameCommands](CurlEasy& easy) {
            easy.setLong(CURLOPT_UPLOAD, 1L);
            easy.setPointer(CURLOPT_READDATA, file);
            easy.setOffset(CURLOPT_INFILESIZE_LARGE, size);
            // libcurl sends these only after a complete upload: it fails an FTP upload whose
            // byte count falls short of the size, and a failed transfer skips them.
            easy.setList(CURLOPT_POSTQUOTE, renameCommands);
        },
        [file] { std::fclose(file); });
}

bool CurlFtpClient::close()
{
    return m_worker.start(
        [](CurlEasy& easy) {
            easy.closeConnections();
            return CurlOutcome();
        },
        [this](const CurlOutcome&) { emit executionFinished(); });
}
