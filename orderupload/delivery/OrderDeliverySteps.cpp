/*
 * Delivers one order file by mail or by FTP and returns only when the outcome is known or the
 * program quits. Each path copies the settings into its sender or client, connects handlers,
 * starts the work and then runs the event loop in EventLoopWait until a handler wakes it and the
 * condition holds. Mail reports its outcome through two flags set by the signals, FTP through the
 * error text run() returns for each command. Failure reasons reported on either path go to the
 * delivery's log.
 */
#include "OrderDeliverySteps.h"

#include "DeliveryMethod.h"
#include "EventLoopWait.h"
#include "FtpClient.h"
#include "MailSender.h"
#include "OrderSyncSequence.h"
#include "SettingsStore.h"
#include "SyncLog.h"
#include "UploadSettings.h"

#include <QFileInfo>

#include <limits>

bool OrderEmailer::emailOrder(const OrderDelivery& delivery)
{
    const UploadSettings& settings = delivery.settings;
    // Named after the file itself: the index may have moved on since it was written.
    const QString subject = QStringLiteral("Bin Stock Order: ") + QFileInfo(delivery.orderFilePath).completeBaseName();
    m_sender.setAttachmentPath(delivery.orderFilePath);
    m_sender.setFrom(settings.g_sEmailFrom);
    m_sender.setRecipient(settings.g_sEmailTo);
    m_sender.setDisplayName(displayName());
    m_sender.setSubject(subject);
    m_sender.setBody(body());
    // The same at every try of this file, so that a mailbox can drop a repeat.
    m_sender.setMessageId(delivery.messageId);
    m_sender.setAllowPlainLogin(settings.allowPlainLogin);
    if (settings.g_iPopMailActive != 0) {
        m_sender.setSmtpHost(settings.g_sSmtpServer);
        m_sender.setPop3Host(settings.g_sPop3Server);
        m_sender.setPassword(settings.g_sEmailPassword);
        // A password that cannot be opened sends nothing, never its sealed text.
        m_sender.setPasswordError(settings.emailPasswordError);
        m_sender.setUserName(settings.g_sEmailUserName);
        // The range is all of qint32, so only text that is no such number stops here; 0 or 70000
        // goes on to the sender.
        const auto port = SettingsStore::toWholeNumber(settings.g_iSmtpPort, std::numeric_limits<qint32>::min(),
                                                       std::numeric_limits<qint32>::max());
        if (!port) {
            delivery.log.appendLine(
                QStringLiteral("Sending the e-mail failed: the SMTP port setting \"%1\" is not a number")
                    .arg(settings.g_iSmtpPort));
            return false;
        }
        m_sender.setSmtpPort(qint32(*port));
        m_sender.setLogInBeforeSending(true);
    }

    EventLoopWait wait;
    // finished ends the wait, failed decides the result; success sets the first alone.
    bool finished = false;
    bool failed = false;
    // The handlers go before what they use, and with this send: a late callback cannot reach a
    // finished entry.
    QObject handlers;
    QObject::connect(&m_sender, &MailSender::status, &handlers, [&delivery](const QString& status) {
        delivery.log.appendLine(status);
        delivery.view.showStatus(status);
    });
    QObject::connect(&m_sender, &MailSender::sendSuccessful, &handlers, [&] {
        finished = true;
        delivery.log.appendLine(QStringLiteral("Email Sent Successfully"));
        delivery.view.showStatus(QStringLiteral("Email Sent Successfully"));
        wait.wake();
    });
    QObject::connect(&m_sender, &MailSender::sendFailed, &handlers, [&](const QString& explanation) {
        // Set before wake(), because until() tests finished again when the loop ends.
        finished = failed = true;
        delivery.log.appendLine(explanation);
        wait.wake();
    });
    m_sender.send();
    // When send() has reported its end already, finished is true and the loop is not entered.
    if (!wait.until([&] { return finished; })) {
        // The handlers are still connected, so a failure that cancel() reports at once still
        // reaches the log.
        m_sender.cancel();
        return false;
    }
    return !failed;
}

// Turns a command's signal into a plain call; the text returned decides whether the caller goes
// on.
QString OrderFtpUploader::run(const QString& command)
{
    EventLoopWait wait;
    QObject handler;
    QObject::connect(&m_client, &FtpClient::executionFinished, &handler, [&wait] { wait.wake(); });
    if (!m_client.execute(command))
        return m_client.errorString();
    // The client's own state is tested, so a command that ended inside execute() is not waited
    // for.
    if (!wait.until([this] { return !m_client.stillExecuting(); })) {
        m_client.cancel();
        // Only the command's first word is named: "Put" without its paths.
        return QStringLiteral("%1: stopped because the program is ending").arg(command.section(QLatin1Char(' '), 0, 0));
    }
    return m_client.errorString();
}

bool OrderFtpUploader::ftpOrder(const OrderDelivery& delivery)
{
    const UploadSettings& settings = delivery.settings;
    const QString remoteName = QFileInfo(delivery.orderFilePath).fileName();
    auto fail = [&delivery](const QString& cause) {
        delivery.log.appendLine(QStringLiteral("FTP Failed: ") + cause);
        return false;
    };
    // Checked before the client is touched, so nothing is sent for a missing file.
    if (!QFileInfo(delivery.orderFilePath).isFile())
        return fail(QStringLiteral("the order file %1 is missing").arg(delivery.orderFilePath));
    // The port is a signed 16-bit number, as the transfer control takes it.
    const auto port = SettingsStore::toWholeNumber(settings.g_iPort, 1, std::numeric_limits<qint16>::max());
    if (!port)
        return fail(
            QStringLiteral("the FTP port setting \"%1\" is not a number from 1 to 32767").arg(settings.g_iPort));

    if (!settings.ftpPasswordError.isEmpty())
        return fail(settings.ftpPasswordError);
    // execute() refuses while a command runs, so one left from before is ended first.
    m_client.cancel();
    m_client.setUrl(settings.g_sFTPURL);
    m_client.setUserName(settings.g_sFTPUserName);
    m_client.setPassword(settings.g_sFTPPassword);
    m_client.setRemotePort(qint16(*port));
    // No Put after a failed CD: the file must not land in another folder.
    QString failure = run(QStringLiteral("CD ") + settings.g_sFTPPath);
    if (failure.isEmpty())
        failure = run(QStringLiteral("Put ") + FtpClient::quoted(delivery.orderFilePath) + QLatin1Char(' ') +
                      FtpClient::quoted(remoteName));
    // Runs after a failure too, and its own result is dropped: a file that was stored stays
    // delivered when closing fails.
    run(QStringLiteral("CLOSE"));
    m_client.cancel();
    if (!failure.isEmpty())
        return fail(failure);
    return true;
}

bool EmailDeliveryMethod::isOn(const UploadSettings& settings) const
{
    // 1 alone counts as on, as in the settings window; other values are off.
    return settings.g_iEmailActive == 1;
}

bool FtpDeliveryMethod::isOn(const UploadSettings& settings) const
{
    return settings.ftpActive();
}
