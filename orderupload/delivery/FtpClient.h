#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// The transfer control FtpOrder drives: properties for the server and the log-in, and commands
// given as text that run while the caller waits on stillExecuting().
//
// Commands: "CD <folder>" (the rest of the line, blanks included; empty stays where the URL
// leads), "Put <local> <remote>" (see quoted()), "CLOSE".
class FtpClient : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Ends the running command, which then finishes as failed; nothing when idle.
    virtual void cancel() = 0;
    virtual void setUrl(const QString& url) = 0;
    virtual void setUserName(const QString& userName) = 0;
    virtual void setPassword(const QString& password) = 0;
    virtual void setRemotePort(qint16 port) = 0;
    // Starts a command. False, with errorString(), when it cannot start at all (still executing,
    // an unusable URL or port, an unknown command); otherwise executionFinished() follows.
    virtual bool execute(const QString& command) = 0;
    virtual bool stillExecuting() const = 0;
    // Why the last command failed; empty when it succeeded.
    virtual QString errorString() const = 0;

    // A path as one argument of Put: as it is, or in double quotes with '"' and '\\' escaped by a
    // backslash when it is empty or holds a blank, a quote or a backslash.
    static QString quoted(const QString& argument);
    // The arguments of a command line quoted that way; nothing when a quote is left open.
    static std::optional<QStringList> arguments(const QString& line);

signals:
    void executionFinished();
};
