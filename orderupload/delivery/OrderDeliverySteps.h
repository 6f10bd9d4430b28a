#pragma once

#include "DeliveryMethod.h"

#include <QString>

class FtpClient;
class MailSender;
struct OrderDelivery;

// EmailOrder and the handlers of the mail sender's callbacks: status texts and the failure's
// explanation become lines of the HotSync's entry, statuses and success also show on the status
// line. Server and log-in values are given only with the server settings on; otherwise those of
// an earlier send stay.
class OrderEmailer
{
public:
    static QString displayName() { return QStringLiteral("Ambrane Bin Stocking"); }
    static QString body()
    {
        return QStringLiteral("This Email was generated from Dovetrel Bin Stocking System\r\n"
                              "Please save the attached file to the import folder on your server.");
    }

    explicit OrderEmailer(MailSender& sender) : m_sender(sender) {}
    // Waits in the event loop until the mail is sent or has failed; false when it failed.
    bool emailOrder(const OrderDelivery& delivery);

private:
    MailSender& m_sender;
};

// FtpOrder: CD to the configured folder, Put the order file under its own name, CLOSE, each after
// the previous command has finished, waiting in the event loop. A delivery that did not happen
// adds one line saying why; a missing order file, an unusable port or URL included.
class OrderFtpUploader
{
public:
    explicit OrderFtpUploader(FtpClient& client) : m_client(client) {}
    bool ftpOrder(const OrderDelivery& delivery);

private:
    // Runs one command to its end; why it failed, or empty.
    QString run(const QString& command);

    FtpClient& m_client;
};

// The order file by e-mail, when EmailActive is 1.
class EmailDeliveryMethod : public DeliveryMethod
{
public:
    explicit EmailDeliveryMethod(MailSender& sender) : m_sender(sender) {}
    QString key() const override { return QStringLiteral("email"); }
    QString name() const override { return QStringLiteral("e-mail"); }
    bool isOn(const UploadSettings& settings) const override;
    bool deliver(const OrderDelivery& delivery) override { return OrderEmailer(m_sender).emailOrder(delivery); }
    QString failedStep() const override { return QStringLiteral("e-mailing the order file"); }
    QString failedMessage() const override { return QStringLiteral("Email Failed! Check sync log for details."); }

private:
    MailSender& m_sender;
};

// The order file on the FTP server, when FTPActive is 1.
class FtpDeliveryMethod : public DeliveryMethod
{
public:
    explicit FtpDeliveryMethod(FtpClient& client) : m_client(client) {}
    QString key() const override { return QStringLiteral("ftp"); }
    QString name() const override { return QStringLiteral("FTP"); }
    bool isOn(const UploadSettings& settings) const override;
    bool deliver(const OrderDelivery& delivery) override { return OrderFtpUploader(m_client).ftpOrder(delivery); }
    QString failedStep() const override { return QStringLiteral("storing the order file by FTP"); }
    QString failedMessage() const override { return QStringLiteral("FTP Failed! Check sync log for details."); }

private:
    FtpClient& m_client;
};
