#pragma once

#include <QObject>
#include <QString>

// What the mail sender holds between sends. Nothing is cleared by a send: a value given once stays
// until it is given again.
struct MailProperties
{
    QString attachmentPath;
    QString from;        // sender address
    QString recipient;   // recipient address
    QString displayName; // the sender's name shown with the address
    QString subject;
    QString body;
    QString smtpHost; // empty: the local mail system
    QString pop3Host; // empty: no POP3 log-in
    QString password;
    QString userName;
    qint32 smtpPort = 25;
    bool logInBeforeSending = false;
    QString messageId; // "<...@...>"; empty: a new one for each send
    // A log-in without TLS, for an old server on a closed network; each use says so in a status.
    bool allowPlainLogin = false;
    // Why the password cannot be used (its key is missing); a send that would log in then fails
    // with it and reaches no server. Empty: the password is usable.
    QString passwordError;
};

// The mail component: a message with one attachment, handed to an SMTP server. A send reports
// through the three signals: status() for each step, then exactly one of sendFailed() (with an
// explanation that names what failed and never holds the password) or sendSuccessful(). The
// signals may come during send() or later from the event loop.
class MailSender : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void setAttachmentPath(const QString& path) { m_properties.attachmentPath = path; }
    void setFrom(const QString& address) { m_properties.from = address; }
    void setRecipient(const QString& address) { m_properties.recipient = address; }
    void setDisplayName(const QString& name) { m_properties.displayName = name; }
    void setSubject(const QString& subject) { m_properties.subject = subject; }
    void setBody(const QString& body) { m_properties.body = body; }
    void setSmtpHost(const QString& host) { m_properties.smtpHost = host; }
    void setPop3Host(const QString& host) { m_properties.pop3Host = host; }
    void setPassword(const QString& password) { m_properties.password = password; }
    void setUserName(const QString& userName) { m_properties.userName = userName; }
    void setSmtpPort(qint32 port) { m_properties.smtpPort = port; }
    void setLogInBeforeSending(bool on) { m_properties.logInBeforeSending = on; }
    void setMessageId(const QString& id) { m_properties.messageId = id; }
    void setAllowPlainLogin(bool on) { m_properties.allowPlainLogin = on; }
    void setPasswordError(const QString& error) { m_properties.passwordError = error; }
    const MailProperties& properties() const { return m_properties; }

    virtual void send() = 0;
    virtual bool isSending() const = 0;
    // Ends a send in progress, which then fails; nothing when idle.
    virtual void cancel() = 0;

signals:
    void sendFailed(const QString& explanation);
    void sendSuccessful();
    void status(const QString& status);

private:
    MailProperties m_properties;
};
