#pragma once

#include "CurlLibrary.h"
#include "NetworkOptions.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What one libcurl request came to.
struct CurlOutcome
{
    CURLcode code = CURLE_OK;
    QString error;       // libcurl's words for what went wrong
    QString serverReply; // the server's last reply when it was a refusal, else empty

    bool ok() const { return code == CURLE_OK; }
    bool cancelled() const { return code == CURLE_ABORTED_BY_CALLBACK; }
    // The cause and, when the server refused something, its reply.
    QString describe() const;

    static CurlOutcome failure(const QString& error);
};

// One part of a message built with libcurl's MIME support.
struct CurlMimePart
{
    QByteArray data;
    const char* type = nullptr;
    const char* encoder = nullptr;
    QByteArray fileName; // empty: none
};

// One libcurl easy handle with what every request of ours shares: time-outs so that a dead or
// silent server cannot hold a HotSync, no signals, certificates and host keys always checked, no
// protocol trace (it would carry the passwords), only the protocols asked for. The server's
// replies are kept through the header callback, which pingpong protocols feed with every reply.
// Connections stay open between requests until closeConnections().
//
// All calls but cancel() belong to one thread at a time; perform() blocks, so that thread is never
// the user-interface thread. libcurl itself is loaded by the first begin(), on that thread; where it
// cannot be, the options go nowhere and perform() fails with the reason.
class CurlEasy
{
public:
    explicit CurlEasy(CurlLoader loader = &CurlLibrary::get) : m_loader(loader) {}
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    // Starts a new request on the handle: the previous request's options go, open connections stay.
    // protocols: libcurl's list, e.g. "ftp,ftps".
    void begin(const NetworkOptions& options, const char* protocols);
    // Typed, so that nothing is handed on to libcurl's variadic setter but the option's own type.
    void setText(CURLoption option, const QString& value);
    void setLong(CURLoption option, long value);
    void setPointer(CURLoption option, void* value);
    void setOffset(CURLoption option, curl_off_t value);
    // A list option (e.g. CURLOPT_POSTQUOTE); the handle keeps the list until the next begin().
    void setList(CURLoption option, const QByteArrayList& items);
    void setList(CURLoption option, const QStringList& items);
    // CURLOPT_MIMEPOST of these parts; the handle keeps the message until the next begin().
    void setMimePost(const QList<CurlMimePart>& parts);
    // Texts never to appear in an outcome (the passwords of the request).
    void setSecrets(QStringList secrets) { m_secrets = std::move(secrets); }
    // Called on the performing thread when the first bytes of an upload have gone out.
    void setUploadStartedHandler(std::function<void()> handler) { m_uploadStarted = std::move(handler); }

    CurlOutcome perform();
    // Closes the open connections, taking leave of each server (FTP QUIT, SMTP QUIT).
    void closeConnections();

    // From any thread: the running request ends with CURLE_ABORTED_BY_CALLBACK.
    void cancel() { m_cancel = true; }
    void clearCancel() { m_cancel = false; }

private:
    static int onHostKey(CURL*, const curl_khkey*, const curl_khkey*, curl_khmatch match, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    bool load();
    void freeLists();
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded);
    QString redacted(QString text) const;

    CurlLoader m_loader;
    const CurlLibrary* m_curl = nullptr; // null until the first begin() loads it
    QString m_loadError;
    CURL* m_handle = nullptr;
    curl_mime* m_mime = nullptr;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    std::string m_lastReply;
    QString m_knownHosts;
    std::optional<curl_khmatch> m_hostKeyRefused; // how the host key failed to match known_hosts
    QStringList m_secrets;
    std::vector<curl_slist*> m_lists;
    std::function<void()> m_uploadStarted;
    bool m_uploadStartSeen = false;
    std::atomic<bool> m_cancel{false};
};
