#include "CurlEasy.h"

#include <QDir>

#include <mutex>

namespace {
void initialiseLibcurlOnce()
{
    // Before any worker thread exists: libcurl's global set-up is not thread-safe.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isRefusal(const std::string& reply)
{
    // FTP and SMTP refuse with 4xx and 5xx codes, POP3 with -ERR.
    return !reply.empty() && (reply[0] == '4' || reply[0] == '5' || reply.rfind("-ERR", 0) == 0);
}
} // namespace

QString CurlOutcome::describe() const
{
    if (serverReply.isEmpty())
        return error;
    return QStringLiteral("%1; the server replied: %2").arg(error, serverReply);
}

CurlOutcome CurlOutcome::failure(const QString& error)
{
    CurlOutcome outcome;
    outcome.code = CURLE_FAILED_INIT;
    outcome.error = error;
    return outcome;
}

CurlEasy::CurlEasy()
{
    initialiseLibcurlOnce();
    m_handle = curl_easy_init();
}

CurlEasy::~CurlEasy()
{
    if (m_handle)
        curl_easy_cleanup(m_handle);
    freeLists();
}

void CurlEasy::freeLists()
{
    for (curl_slist* list : m_lists)
        curl_slist_free_all(list);
    m_lists.clear();
}

void CurlEasy::begin(const NetworkOptions& options, const char* protocols)
{
    curl_easy_reset(m_handle);
    freeLists(); // the reset took them off the handle
    m_lastReply.clear();
    m_secrets.clear();
    m_uploadStarted = nullptr;
    m_uploadStartSeen = false;
    m_errorBuffer[0] = '\0';
    setLong(CURLOPT_VERBOSE, 0L);
    setLong(CURLOPT_NOSIGNAL, 1L);
    setPointer(CURLOPT_ERRORBUFFER, m_errorBuffer);
    setText(CURLOPT_PROTOCOLS_STR, QString::fromLatin1(protocols));
    setLong(CURLOPT_CONNECTTIMEOUT, long(options.connectTimeoutSeconds));
    setLong(CURLOPT_SERVER_RESPONSE_TIMEOUT, long(options.responseTimeoutSeconds));
    setLong(CURLOPT_LOW_SPEED_LIMIT, 1L);
    setLong(CURLOPT_LOW_SPEED_TIME, long(options.lowSpeedTimeoutSeconds));
    setLong(CURLOPT_SSL_VERIFYPEER, 1L);
    setLong(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.isEmpty())
        setText(CURLOPT_CAINFO, options.caFile);
    m_knownHosts = QDir::home().filePath(QStringLiteral(".ssh/known_hosts"));
    m_hostKeyRefused.reset();
    setText(CURLOPT_SSH_KNOWNHOSTS, m_knownHosts);
    curl_easy_setopt(m_handle, CURLOPT_SSH_KEYFUNCTION, &CurlEasy::onHostKey);
    setPointer(CURLOPT_SSH_KEYDATA, this);
    curl_easy_setopt(m_handle, CURLOPT_HEADERFUNCTION, &CurlEasy::onHeader);
    setPointer(CURLOPT_HEADERDATA, this);
    setLong(CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_handle, CURLOPT_XFERINFOFUNCTION, &CurlEasy::onProgress);
    setPointer(CURLOPT_XFERINFODATA, this);
}

void CurlEasy::setText(CURLoption option, const QString& value)
{
    // libcurl copies every string it is given.
    curl_easy_setopt(m_handle, option, value.toUtf8().constData());
}

void CurlEasy::setLong(CURLoption option, long value)
{
    curl_easy_setopt(m_handle, option, value);
}

void CurlEasy::setList(CURLoption option, const QStringList& items)
{
    curl_slist* list = nullptr;
    for (const QString& item : items)
        list = curl_slist_append(list, item.toUtf8().constData());
    m_lists.push_back(list);
    curl_easy_setopt(m_handle, option, list);
}

void CurlEasy::setPointer(CURLoption option, void* value)
{
    curl_easy_setopt(m_handle, option, value);
}

CurlOutcome CurlEasy::perform()
{
    CurlOutcome outcome;
    m_errorBuffer[0] = '\0';
    outcome.code = curl_easy_perform(m_handle);
    if (outcome.ok())
        return outcome;
    outcome.error = redacted(QString::fromUtf8(m_errorBuffer[0] ? m_errorBuffer : curl_easy_strerror(outcome.code)));
    // libcurl's words for a refused host key ("SSL peer certificate or SSH remote key was not OK")
    // do not say what to do about it.
    if (m_hostKeyRefused == CURLKHMATCH_MISMATCH)
        outcome.error = QStringLiteral("the server's host key differs from the one %1 holds for it").arg(m_knownHosts);
    else if (m_hostKeyRefused)
        outcome.error = QStringLiteral("the server's host key is not in %1").arg(m_knownHosts);
    if (isRefusal(m_lastReply))
        outcome.serverReply = redacted(QString::fromUtf8(m_lastReply.data(), qsizetype(m_lastReply.size())));
    return outcome;
}

void CurlEasy::closeConnections()
{
    curl_easy_cleanup(m_handle);
    m_handle = curl_easy_init();
}

int CurlEasy::onHostKey(CURL*, const curl_khkey*, const curl_khkey*, curl_khmatch match, void* self)
{
    // Only a host key that known_hosts holds is accepted; libcurl would otherwise take any.
    if (match == CURLKHMATCH_OK)
        return CURLKHSTAT_FINE;
    static_cast<CurlEasy*>(self)->m_hostKeyRefused = match;
    return CURLKHSTAT_REJECT;
}

size_t CurlEasy::onHeader(char* data, size_t size, size_t count, void* self)
{
    const size_t length = size * count;
    std::string line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (!line.empty())
        static_cast<CurlEasy*>(self)->m_lastReply = line;
    return length;
}

int CurlEasy::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
{
    auto* easy = static_cast<CurlEasy*>(self);
    if (easy->m_cancel)
        return 1;
    if (uploaded > 0 && !easy->m_uploadStartSeen) {
        easy->m_uploadStartSeen = true;
        if (easy->m_uploadStarted)
            easy->m_uploadStarted();
    }
    return 0;
}

QString CurlEasy::redacted(QString text) const
{
    for (const QString& secret : m_secrets) {
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("****"));
    }
    return text;
}
