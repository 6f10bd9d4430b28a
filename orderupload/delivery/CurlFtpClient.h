#pragma once

#include "CurlWorker.h"
#include "FtpClient.h"
#include "NetworkOptions.h"

#include <QStringList>

#include <optional>

class FtpLocation;

// The FTP client on libcurl. CD logs in and changes to the folder (so a wrong password or a
// missing folder shows at once), Put stores the file there over the same connection, CLOSE takes
// leave of the server. A CD that failed still sets where the next Put goes, so a Put never lands
// in another folder instead.
class CurlFtpClient : public FtpClient
{
    Q_OBJECT
public:
    explicit CurlFtpClient(NetworkOptions options, QObject* parent = nullptr, CurlLoader loader = &CurlLibrary::get);

    void setNetworkOptions(const NetworkOptions& options) { m_options = options; }

    void cancel() override { m_worker.cancel(); }
    void setUrl(const QString& url) override;
    void setUserName(const QString& userName) override { m_userName = userName; }
    void setPassword(const QString& password) override { m_password = password; }
    void setRemotePort(qint16 port) override;
    bool execute(const QString& command) override;
    bool stillExecuting() const override { return m_worker.isBusy(); }
    QString errorString() const override { return m_error; }

private:
    std::optional<FtpLocation> location();
    bool changeDirectory(const QString& folder);
    bool put(const QString& arguments);
    bool close();
    bool refuse(const QString& error);
    // Runs the request on the worker: URL, log-in and TLS set, then the command's own options.
    bool run(const FtpLocation& where, const QString& url, const QString& what, std::function<void(CurlEasy&)> options,
             std::function<void()> cleanup = nullptr);

    NetworkOptions m_options;
    CurlWorker m_worker;
    QString m_url;
    QString m_userName;
    QString m_password;
    qint16 m_port = 21;
    QStringList m_folders; // the CD commands since the URL or port was set
    QString m_error;
};
