#pragma once

#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>

// A test server script of servers/ run with /usr/bin/python3 on 127.0.0.1 while this object
// lives. The script prints "PORT <n>" (and "<NAME> <n>" for further ports), then "READY" once it
// listens; it ends when its standard input closes, and is killed if it does not.
class LoopbackServer
{
public:
    LoopbackServer(const QString& script, const QStringList& arguments);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool ok() const { return m_port > 0; }
    int port() const { return m_port; }
    // A further port the script announced as "<name> <n>"; 0 when it did not.
    int port(const QString& name) const { return m_ports.value(name); }
    // What the script wrote to its standard error so far.
    QString errorOutput();
    void stop();

    // A port from 20000 to 32000 on 127.0.0.1 that nothing listens on right now; the scripts
    // take it with --port.
    static int unusedPort();

private:
    QProcess m_process;
    int m_port = 0;
    QHash<QString, int> m_ports;
};

// A throw-away certificate authority and a server certificate it signed for 127.0.0.1 and
// localhost, made with openssl in folder.
struct TestCertificates
{
    QString caFile;
    QString certFile;
    QString keyFile;
    QString error;

    static TestCertificates make(const QString& folder);
};
