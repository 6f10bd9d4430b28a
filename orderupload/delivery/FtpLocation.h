#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Where the FTP client works: the server of a URL as users type it, and the remote folder the CD
// commands lead to.
//
// URL forms: ftp://host, host, host:port, ftp://host/folder, ftps://host (TLS asked for with
// AUTH TLS; on port 990 TLS from the start), sftp://host. A port in the URL wins over the port
// setting; the setting's default 21 means port 22 for sftp://. A folder in the URL is where CD
// starts. Folders are relative to the log-in folder unless they start with '/'.
class FtpLocation
{
public:
    enum class Security
    {
        Plain,
        ExplicitTls,
        ImplicitTls,
        Ssh
    };

    // Nothing, with error, when the URL names no usable server or the port is not 1 to 65535.
    static std::optional<FtpLocation> parse(const QString& url, int portSetting, QString* error);

    Security security() const { return m_security; }
    // "host:port" for messages: never the URL's user name or password.
    QString server() const;

    // A folder as CD gives it: absolute with a leading '/', else below the current one.
    void changeDirectory(const QString& folder);
    // The current folder as users write it ("" for the log-in folder).
    QString directory() const;
    // A file of the current folder as the server's own commands take it (SFTP rename, rm):
    // absolute, or relative to the log-in folder.
    QString filePath(const QString& name) const;

    // libcurl URLs, every path segment escaped: the folder (ending in '/') and a file in it.
    QString directoryUrl() const;
    QString fileUrl(const QString& remoteName) const;

private:
    QString base() const;
    static QString escapedPath(const QStringList& segments);
    QString escapedDirectory() const;

    Security m_security = Security::Plain;
    QString m_host;
    int m_port = 21;
    bool m_absolute = false;
    QStringList m_segments;
};
