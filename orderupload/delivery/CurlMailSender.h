#pragma once

#include "CurlWorker.h"
#include "MailSender.h"
#include "NetworkOptions.h"

// The mail sender on libcurl: the message built with curl_mime (the body as text, the attachment
// as text/plain under its own file name), sent by SMTP. With the log-in on, a POP3 host given
// means a POP3 log-in first (old servers demand it), and SMTP AUTH follows when the server offers
// it. A log-in (POP3, or SMTP with a user name) requires TLS: STARTTLS/STLS, or TLS from the start
// on port 465/995 or an smtps:// or pop3s:// host; a server that offers none fails the send before
// the password leaves, unless the plain log-in is allowed. Without a log-in STARTTLS is used when
// offered. No SMTP host: the local mail system, localhost port 25.
class CurlMailSender : public MailSender
{
    Q_OBJECT
public:
    explicit CurlMailSender(NetworkOptions options, QObject* parent = nullptr, CurlLoader loader = &CurlLibrary::get);

    void setNetworkOptions(const NetworkOptions& options) { m_options = options; }

    void send() override;
    bool isSending() const override { return m_worker.isBusy(); }
    void cancel() override { m_worker.cancel(); }

private:
    NetworkOptions m_options;
    CurlWorker m_worker;
};
