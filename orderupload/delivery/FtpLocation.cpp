/*
 * Reads a server URL and a port setting into host, port, kind of security and a list of folder
 * segments, and builds paths and libcurl URLs from them. Segments are held decoded; escaping
 * happens only when a URL is built, so plain paths do not show it. Folder changes, the URL's own
 * included, pass through changeDirectory(), and whether the list counts from the root is kept
 * beside it in m_absolute.
 */
#include "FtpLocation.h"

#include <QUrl>

namespace {
constexpr int kFtpPort = 21;
constexpr int kImplicitFtpsPort = 990;
constexpr int kSshPort = 22;

QStringList segmentsOf(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}
} // namespace

std::optional<FtpLocation> FtpLocation::parse(const QString& text, int portSetting, QString* error)
{
    const QString trimmed = text.trimmed();
    // A bare "host:2121" would otherwise have its host read as the scheme.
    const QUrl url(trimmed.contains(QStringLiteral("://")) ? trimmed : QStringLiteral("ftp://") + trimmed);
    const QString scheme = url.scheme().toLower();
    FtpLocation location;
    if (scheme == QLatin1String("ftp"))
        location.m_security = Security::Plain;
    else if (scheme == QLatin1String("ftps"))
        location.m_security = Security::ExplicitTls;
    else if (scheme == QLatin1String("sftp"))
        location.m_security = Security::Ssh;
    else {
        *error = QStringLiteral("the FTP URL must start with ftp://, ftps:// or sftp://, or be a host name");
        return std::nullopt;
    }
    location.m_host = url.host(QUrl::FullyEncoded);
    if (!url.isValid() || location.m_host.isEmpty()) {
        *error = QStringLiteral("the FTP URL names no server (it should read like ftp://ftp.example.com)");
        return std::nullopt;
    }
    int port = url.port(-1);
    // With sftp a setting of 21 gives 22 while 2121 stays 2121; a 21 written in the URL stays 21.
    if (port < 0)
        port = (location.m_security == Security::Ssh && portSetting == kFtpPort) ? kSshPort : portSetting;
    if (port < 1 || port > 65535) {
        *error = QStringLiteral("the FTP port %1 is not a port number (1 to 65535)").arg(port);
        return std::nullopt;
    }
    location.m_port = port;
    // Decided after the port is known, since 990 may come from the setting as well as from the
    // URL.
    if (location.m_security == Security::ExplicitTls && port == kImplicitFtpsPort)
        location.m_security = Security::ImplicitTls;
    // The URL's own folder, as libcurl reads it: for FTP relative to the log-in folder unless it
    // starts with an escaped slash; for SFTP absolute unless it starts with "~".
    const QString path = url.path(QUrl::FullyDecoded);
    // Dropping the slash after the host leaves "in" of "/in", a relative folder, and "/in" of
    // "/%2Fin", an absolute one.
    if (location.m_security != Security::Ssh)
        location.changeDirectory(path.mid(1));
    else if (path == QLatin1String("/~") || path.startsWith(QLatin1String("/~/")))
        location.changeDirectory(path.mid(2));
    else
        location.changeDirectory(path.isEmpty() ? QString() : path);
    return location;
}

QString FtpLocation::server() const
{
    // An IPv6 host needs brackets, or its colons run into the port: "::1" gives "[::1]:21".
    const QString host = m_host.contains(QLatin1Char(':')) ? QLatin1Char('[') + m_host + QLatin1Char(']') : m_host;
    return host + QLatin1Char(':') + QString::number(m_port);
}

void FtpLocation::changeDirectory(const QString& folder)
{
    if (folder.startsWith(QLatin1Char('/'))) {
        m_absolute = true;
        m_segments = segmentsOf(folder);
    } else {
        // An empty folder adds no segments, so CD without a folder stays where it is.
        m_segments += segmentsOf(folder);
    }
}

QString FtpLocation::directory() const
{
    return (m_absolute ? QStringLiteral("/") : QString()) + m_segments.join(QLatin1Char('/'));
}

QString FtpLocation::filePath(const QString& name) const
{
    const QString folder = directory();
    if (folder.isEmpty())
        return name;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString FtpLocation::base() const
{
    // ftps in a libcurl URL means TLS from the start, so explicit TLS goes out as ftp and has to
    // be asked for apart from the URL.
    const char* scheme = m_security == Security::ImplicitTls ? "ftps" : m_security == Security::Ssh ? "sftp" : "ftp";
    return QString::fromLatin1(scheme) + QStringLiteral("://") + server();
}

QString FtpLocation::escapedPath(const QStringList& segments)
{
    QStringList escaped;
    // Escaped one by one, so the joining slashes stay separators while "a#1" becomes "a%231".
    for (const QString& segment : segments)
        escaped.append(QString::fromLatin1(QUrl::toPercentEncoding(segment)));
    return escaped.join(QLatin1Char('/'));
}

QString FtpLocation::escapedDirectory() const
{
    const QString path = escapedPath(m_segments);
    if (m_security == Security::Ssh) {
        // SFTP paths start at the root; "~" is the log-in folder.
        return (m_absolute ? QStringLiteral("/") : QStringLiteral("/~/")) + path;
    }
    // FTP paths start at the log-in folder; an escaped slash first makes the path absolute.
    return (m_absolute ? QStringLiteral("/%2F") + (path.isEmpty() ? QString() : QStringLiteral("/"))
                       : QStringLiteral("/")) +
           path;
}

QString FtpLocation::directoryUrl() const
{
    const QString path = escapedDirectory();
    // Without the final slash libcurl would take the last folder for a file name; "/in" gives
    // "/%2F/in/" for FTP.
    return base() + path + (path.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/"));
}

QString FtpLocation::fileUrl(const QString& remoteName) const
{
    return directoryUrl() + escapedPath(segmentsOf(remoteName));
}
