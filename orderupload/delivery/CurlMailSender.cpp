#include "CurlMailSender.h"

#include "MailHeaders.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <functional>
#include <optional>

namespace {
constexpr int kSmtpsPort = 465;
constexpr int kPop3Port = 110;
constexpr int kPop3sPort = 995;

// A mail server as the settings name it: "host", "host:port" or with an smtp://, smtps://, pop3://
// or pop3s:// in front.
struct MailServer
{
    QString host;
    int port = 0;
    bool implicitTls = false;

    QString name() const
    {
        const QString shown = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
        return shown + QLatin1Char(':') + QString::number(port);
    }
    QString url(const char* plainScheme, const char* tlsScheme) const
    {
        return QString::fromLatin1(implicitTls ? tlsScheme : plainScheme) + QStringLiteral("://") + name() +
               QLatin1Char('/');
    }
};

std::optional<MailServer> parseServer(const QString& text, const char* plainScheme, const char* tlsScheme,
                                      int defaultPort, int tlsPort, QString* error)
{
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed.contains(QStringLiteral("://"))
                       ? trimmed
                       : QString::fromLatin1(plainScheme) + QStringLiteral("://") + trimmed);
    const QString scheme = url.scheme().toLower();
    MailServer server;
    server.host = url.host(QUrl::FullyEncoded);
    if (!url.isValid() || server.host.isEmpty() ||
        (scheme != QLatin1String(plainScheme) && scheme != QLatin1String(tlsScheme)) ||
        !(url.path().isEmpty() || url.path() == QLatin1String("/"))) {
        *error = QStringLiteral("\"%1\" is not a usable mail server name").arg(trimmed);
        return std::nullopt;
    }
    server.port = url.port(defaultPort);
    server.implicitTls = scheme == QLatin1String(tlsScheme) || server.port == tlsPort;
    return server;
}

// What the worker needs: copies, so the properties may change while a send runs.
struct MailJob
{
    NetworkOptions network;
    std::optional<MailServer> pop3;
    MailServer smtp;
    QString userName;
    QString password;
    bool logIn = false; // SMTP AUTH with userName and password
    bool allowPlainLogin = false;
    QString from;
    QString recipient;
    QByteArrayList headers;
    QByteArray body;
    QByteArray attachment;
    QString attachmentName;
};

// "What failed: cause; the server replied: reply".
QString explain(const QString& what, const CurlOutcome& outcome)
{
    if (outcome.cancelled())
        return what + QStringLiteral(": cancelled");
    // Raised before any log-in command: the server (or whoever sits between) saw no password.
    if (outcome.code == CURLE_USE_SSL_FAILED)
        return what + QStringLiteral(": the server offered no TLS; the password was not sent");
    if (outcome.code == CURLE_OPERATION_TIMEDOUT)
        return QStringLiteral("%1: no answer within the time-out (%2)").arg(what, outcome.error);
    return QStringLiteral("%1: %2").arg(what, outcome.describe());
}

// Runs request(useSsl) with the TLS a log-in demands. Without a log-in TLS is used when offered
// (the local relay). With one it is required, so a server, or a man in the middle who strips the
// STARTTLS offer, never sees the password; where a plain log-in is allowed, a second attempt
// without that demand follows, announced through onPlain. A failed demand ends the exchange
// before any log-in command, so nothing was sent that the second attempt repeats.
template <typename Request>
CurlOutcome withTlsForLogIn(bool logIn, bool allowPlain, const Request& request, const std::function<void()>& onPlain)
{
    if (!logIn)
        return request(long(CURLUSESSL_TRY));
    CurlOutcome outcome = request(long(CURLUSESSL_ALL));
    if (outcome.code != CURLE_USE_SSL_FAILED || !allowPlain)
        return outcome;
    onPlain();
    return request(long(CURLUSESSL_TRY));
}

CurlOutcome popLogIn(CurlEasy& easy, const MailJob& job, long useSsl)
{
    easy.begin(job.network, "pop3,pop3s");
    easy.setSecrets({job.password});
    easy.setText(CURLOPT_URL, job.pop3->url("pop3", "pop3s"));
    if (!job.pop3->implicitTls)
        easy.setLong(CURLOPT_USE_SSL, useSsl);
    easy.setText(CURLOPT_USERNAME, job.userName);
    easy.setText(CURLOPT_PASSWORD, job.password);
    // Log in and out; no message is listed or fetched.
    easy.setLong(CURLOPT_NOBODY, 1L);
    CurlOutcome outcome = easy.perform();
    easy.closeConnections();
    return outcome;
}

CurlOutcome sendMessage(CurlEasy& easy, const MailJob& job, long useSsl, std::function<void()> onSending)
{
    easy.begin(job.network, "smtp,smtps");
    easy.setSecrets({job.password});
    // Called once the message itself goes out, after the envelope was accepted.
    easy.setUploadStartedHandler(std::move(onSending));
    easy.setText(CURLOPT_URL, job.smtp.url("smtp", "smtps"));
    if (!job.smtp.implicitTls)
        easy.setLong(CURLOPT_USE_SSL, useSsl);
    if (job.logIn) {
        // AUTH only when the server offers it; a server without AUTH takes the mail as it is.
        easy.setText(CURLOPT_USERNAME, job.userName);
        easy.setText(CURLOPT_PASSWORD, job.password);
    }
    easy.setText(CURLOPT_MAIL_FROM, QLatin1Char('<') + job.from + QLatin1Char('>'));
    easy.setList(CURLOPT_MAIL_RCPT, QStringList{QLatin1Char('<') + job.recipient + QLatin1Char('>')});
    easy.setList(CURLOPT_HTTPHEADER, job.headers);
    // Base64 carries the order file's bytes unchanged, line ends and tabs included.
    easy.setMimePost({{job.body, "text/plain; charset=UTF-8", "quoted-printable", {}},
                      {job.attachment, "text/plain", "base64", job.attachmentName.toUtf8()}});

    CurlOutcome outcome = easy.perform();
    easy.closeConnections();
    return outcome;
}
} // namespace

CurlMailSender::CurlMailSender(NetworkOptions options, QObject* parent, CurlLoader loader)
    : MailSender(parent), m_options(std::move(options)), m_worker(nullptr, loader)
{
}

void CurlMailSender::send()
{
    if (isSending()) {
        emit sendFailed(QStringLiteral("Sending the e-mail failed: the previous e-mail is still being sent"));
        return;
    }
    const MailProperties& p = properties();
    auto fail = [this](const QString& explanation) { emit sendFailed(explanation); };

    MailJob job;
    job.network = m_options;
    job.from = MailHeaders::address(p.from);
    job.recipient = MailHeaders::address(p.recipient);
    if (job.from.isEmpty())
        return fail(QStringLiteral("Sending the e-mail failed: the sender address \"%1\" is not an e-mail address")
                        .arg(p.from));
    if (job.recipient.isEmpty())
        return fail(QStringLiteral("Sending the e-mail failed: the recipient address \"%1\" is not an e-mail address")
                        .arg(p.recipient));
    if (p.smtpPort < 1 || p.smtpPort > 65535)
        return fail(QStringLiteral("Sending the e-mail failed: the SMTP port %1 is not a port number (1 to 65535)")
                        .arg(p.smtpPort));
    QString error;
    const QString smtpHost = p.smtpHost.trimmed().isEmpty() ? QStringLiteral("localhost") : p.smtpHost;
    const std::optional<MailServer> smtp = parseServer(smtpHost, "smtp", "smtps", p.smtpPort, kSmtpsPort, &error);
    if (!smtp)
        return fail(QStringLiteral("Sending the e-mail failed: the SMTP server %1").arg(error));
    job.smtp = *smtp;
    job.logIn = p.logInBeforeSending && !p.userName.isEmpty();
    job.userName = p.userName;
    job.password = p.password;
    job.allowPlainLogin = p.allowPlainLogin;
    if (p.logInBeforeSending && !p.pop3Host.trimmed().isEmpty()) {
        job.pop3 = parseServer(p.pop3Host, "pop3", "pop3s", kPop3Port, kPop3sPort, &error);
        if (!job.pop3)
            return fail(QStringLiteral("Sending the e-mail failed: the POP3 server %1").arg(error));
    }
    // Never another text in the password's place (a sealed value is no password).
    if ((job.logIn || job.pop3) && !p.passwordError.isEmpty())
        return fail(QStringLiteral("Sending the e-mail failed: %1").arg(p.passwordError));
    QFile attachment(p.attachmentPath);
    if (!attachment.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Sending the e-mail failed: cannot read the attachment %1: %2")
                        .arg(p.attachmentPath, attachment.errorString()));
    job.attachment = attachment.readAll();
    job.attachmentName = QFileInfo(p.attachmentPath).fileName();
    job.body = p.body.toUtf8();
    job.headers = {"Date: " + MailHeaders::date(QDateTime::currentDateTime()),
                   "Message-ID: " + (MailHeaders::isMessageId(p.messageId) ? p.messageId.toLatin1()
                                                                           : MailHeaders::messageId(job.from)),
                   "From: " + MailHeaders::mailbox(p.displayName, job.from),
                   "To: " + MailHeaders::mailbox(QString(), job.recipient), "Subject: " + MailHeaders::text(p.subject)};

    const QString smtpName = job.smtp.name();
    if (job.pop3)
        emit status(QStringLiteral("Logging in to the POP3 server %1").arg(job.pop3->name()));
    else
        emit status(QStringLiteral("Connecting to %1").arg(smtpName));

    const QString what = QStringLiteral("Sending the e-mail to %1 through %2 failed").arg(job.recipient, smtpName);
    auto work = [this, job = std::move(job), smtpName, what](CurlEasy& easy) {
        auto announcePlain = [this](const QString& server) {
            return [this, server] {
                m_worker.post([this, server] {
                    emit status(QStringLiteral("The server %1 offered no TLS: the password goes unencrypted, as "
                                               "AllowPlainLogin allows")
                                    .arg(server));
                });
            };
        };
        if (job.pop3) {
            const CurlOutcome loggedIn = withTlsForLogIn(
                true, job.allowPlainLogin, [&](long useSsl) { return popLogIn(easy, job, useSsl); },
                announcePlain(job.pop3->name()));
            if (!loggedIn.ok()) {
                return CurlOutcome::failure(
                    explain(QStringLiteral("POP3 log-in to %1 as \"%2\" failed").arg(job.pop3->name(), job.userName),
                            loggedIn));
            }
            m_worker.post([this, smtpName] { emit status(QStringLiteral("Connecting to %1").arg(smtpName)); });
        }
        const CurlOutcome sent = withTlsForLogIn(
            job.logIn, job.allowPlainLogin,
            [&](long useSsl) {
                return sendMessage(easy, job, useSsl,
                                   [this] { m_worker.post([this] { emit status(QStringLiteral("Sending")); }); });
            },
            announcePlain(smtpName));
        if (sent.ok())
            return sent;
        const QString cause = sent.code == CURLE_LOGIN_DENIED
                                  ? QStringLiteral("SMTP log-in to %1 as \"%2\" failed").arg(smtpName, job.userName)
                                  : what;
        return CurlOutcome::failure(explain(cause, sent));
    };
    m_worker.start(std::move(work), [this](const CurlOutcome& outcome) {
        if (outcome.ok())
            emit sendSuccessful();
        else
            emit sendFailed(outcome.error);
    });
}
