#pragma once

#include "FtpClient.h"
#include "MailSender.h"
#include "OrderSyncSequence.h"

#include <QList>
#include <QMap>
#include <QStringList>
#include <QTimer>

// An FTP client that records each command with the properties it ran under and finishes it from
// the event loop, failing the verbs it is told to.
class FakeFtpClient : public FtpClient
{
public:
    struct Command
    {
        QString text;
        QString url;
        QString userName;
        QString password;
        qint16 port = 0;
    };

    void cancel() override { ++cancels; }
    void setUrl(const QString& url) override { m_url = url; }
    void setUserName(const QString& userName) override { m_userName = userName; }
    void setPassword(const QString& password) override { m_password = password; }
    void setRemotePort(qint16 port) override { m_port = port; }
    bool execute(const QString& command) override
    {
        const QString verb = command.section(QLatin1Char(' '), 0, 0);
        if (refusals.contains(verb)) {
            m_error = refusals.value(verb);
            return false;
        }
        commands.append({command, m_url, m_userName, m_password, m_port});
        m_error = failures.value(verb);
        m_executing = true;
        QTimer::singleShot(0, this, [this] {
            m_executing = false;
            emit executionFinished();
        });
        return true;
    }
    bool stillExecuting() const override { return m_executing; }
    QString errorString() const override { return m_error; }

    QStringList texts() const
    {
        QStringList result;
        for (const Command& command : commands)
            result.append(command.text);
        return result;
    }

    QList<Command> commands;
    QMap<QString, QString> failures; // verb -> why it failed after running
    QMap<QString, QString> refusals; // verb -> why it could not start
    int cancels = 0;

private:
    QString m_url;
    QString m_userName;
    QString m_password;
    qint16 m_port = 0;
    bool m_executing = false;
    QString m_error;
};

// A mail sender that records the properties of each send and reports the scripted statuses and
// outcome from the event loop.
class FakeMailSender : public MailSender
{
public:
    void send() override
    {
        sent.append(properties());
        m_sending = true;
        QTimer::singleShot(0, this, [this] {
            for (const QString& text : statuses)
                emit status(text);
            m_sending = false;
            if (failure.isEmpty())
                emit sendSuccessful();
            else
                emit sendFailed(failure);
        });
    }
    bool isSending() const override { return m_sending; }
    void cancel() override {}

    QStringList statuses{QStringLiteral("Connecting to mail.example.com:25"), QStringLiteral("Sending")};
    QString failure; // empty: the send succeeds
    QList<MailProperties> sent;

private:
    bool m_sending = false;
};

// The window as a delivery step sees it: only the status line matters.
class StatusRecorder : public OrderSyncView
{
public:
    bool isSettingsDialogShown() const override { return false; }
    void showStatus(const QString& text) override { statuses.append(text); }
    void showNextOrderFileName(const QString&) override {}
    bool isPrintReceiptTicked() const override { return false; }
    void enableReprint() override {}
    void checkSettings() override {}

    QStringList statuses;
};
