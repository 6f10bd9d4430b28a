/*
 * Wraps one reusable libcurl handle. A request runs as begin(), then the setters, then the
 * blocking perform(); begin() wipes the options and the state of the previous request, so it comes
 * before each perform(). While libcurl runs, the static callbacks get this object as their user
 * pointer and leave the last reply, a refused host key and the start of an upload in its members,
 * from which perform() words the outcome. Without a handle the setters do nothing.
 */
#include "CurlEasy.h"

#include "CurlLibrary.h"

#include <QDir>

namespace {
// Only the start of the reply counts: "550 Denied" and "-ERR no such user" are refusals, "226
// Done" and "+OK" are not. The empty check comes first because reply[0] is read next.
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

// The handle goes before the lists and the message its options still point to. Those exist only if
// a handle was made, so freeLists() never uses a null m_curl here.
CurlEasy::~CurlEasy()
{
    if (m_handle)
        m_curl->easyCleanup(m_handle);
    freeLists();
}

// Each step is skipped once it has succeeded, so a begin() after a failure tries again just what
// is lacking.
bool CurlEasy::load()
{
    if (!m_curl)
        m_curl = m_loader(&m_loadError);
    if (m_curl && !m_handle) {
        m_handle = m_curl->easyInit();
        if (!m_handle)
            m_loadError = QStringLiteral("libcurl could not make a request handle");
    }
    return m_handle != nullptr;
}

void CurlEasy::freeLists()
{
    for (curl_slist* list : m_lists)
        m_curl->slistFreeAll(list);
    m_lists.clear();
    if (m_mime)
        m_curl->mimeFree(m_mime);
    m_mime = nullptr;
}

// Secrets and the upload handler are cleared here, so they have to be set after this call.
// m_cancel is not: a cancel() made between two requests also ends the next one, until
// clearCancel().
void CurlEasy::begin(const NetworkOptions& options, const char* protocols)
{
    if (!load())
        return;
    m_curl->easyReset(m_handle);
    freeLists(); // the reset took them off the handle
    m_lastReply.clear();
    m_secrets.clear();
    m_uploadStarted = nullptr;
    m_uploadStartSeen = false;
    m_errorBuffer[0] = '\0';
    setLong(CURLOPT_VERBOSE, 0L);
    // Keeps libcurl from using signals for its time-outs, which would not suit a process with
    // several threads.
    setLong(CURLOPT_NOSIGNAL, 1L);
    setPointer(CURLOPT_ERRORBUFFER, m_errorBuffer);
    setText(CURLOPT_PROTOCOLS_STR, QString::fromLatin1(protocols));
    setLong(CURLOPT_CONNECTTIMEOUT, long(options.connectTimeoutSeconds));
    setLong(CURLOPT_SERVER_RESPONSE_TIMEOUT, long(options.responseTimeoutSeconds));
    // Together with the next option: a transfer that stays below 1 byte per second for
    // lowSpeedTimeoutSeconds is given up.
    setLong(CURLOPT_LOW_SPEED_LIMIT, 1L);
    setLong(CURLOPT_LOW_SPEED_TIME, long(options.lowSpeedTimeoutSeconds));
    setLong(CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 makes libcurl check that the certificate is issued for the host name it connects
    // to.
    setLong(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.isEmpty())
        setText(CURLOPT_CAINFO, options.caFile);
    m_knownHosts = QDir::home().filePath(QStringLiteral(".ssh/known_hosts"));
    m_hostKeyRefused.reset();
    setText(CURLOPT_SSH_KNOWNHOSTS, m_knownHosts);
    // Function pointers go to easySetopt directly, as they do not convert to the void* that
    // setPointer() takes.
    m_curl->easySetopt(m_handle, CURLOPT_SSH_KEYFUNCTION, &CurlEasy::onHostKey);
    setPointer(CURLOPT_SSH_KEYDATA, this);
    m_curl->easySetopt(m_handle, CURLOPT_HEADERFUNCTION, &CurlEasy::onHeader);
    setPointer(CURLOPT_HEADERDATA, this);
    // The progress callback runs only with this option at 0; cancel() and the upload handler both
    // depend on it.
    setLong(CURLOPT_NOPROGRESS, 0L);
    m_curl->easySetopt(m_handle, CURLOPT_XFERINFOFUNCTION, &CurlEasy::onProgress);
    setPointer(CURLOPT_XFERINFODATA, this);
}

void CurlEasy::setText(CURLoption option, const QString& value)
{
    if (!m_handle)
        return;
    // libcurl copies every string it is given.
    const QByteArray text = value.toUtf8();
    m_curl->easySetopt(m_handle, option, text.constData());
}

void CurlEasy::setLong(CURLoption option, long value)
{
    if (m_handle)
        m_curl->easySetopt(m_handle, option, value);
}

void CurlEasy::setOffset(CURLoption option, curl_off_t value)
{
    if (m_handle)
        m_curl->easySetopt(m_handle, option, value);
}

void CurlEasy::setList(CURLoption option, const QStringList& items)
{
    QByteArrayList bytes;
    for (const QString& item : items)
        bytes.append(item.toUtf8());
    setList(option, bytes);
}

void CurlEasy::setList(CURLoption option, const QByteArrayList& items)
{
    if (!m_handle)
        return;
    // slistAppend copies each string, but the handle merely points to the list, which therefore
    // stays in m_lists until a later begin() has reset the handle. No items give a null list,
    // which unsets the option.
    curl_slist* list = nullptr;
    for (const QByteArray& item : items)
        list = m_curl->slistAppend(list, item.constData());
    m_lists.push_back(list);
    m_curl->easySetopt(m_handle, option, list);
}

void CurlEasy::setMimePost(const QList<CurlMimePart>& parts)
{
    if (!m_handle)
        return;
    if (m_mime)
        m_curl->mimeFree(m_mime);
    m_mime = m_curl->mimeInit(m_handle);
    for (const CurlMimePart& part : parts) {
        curl_mimepart* added = m_curl->mimeAddpart(m_mime);
        // The size is passed along, so the data may contain zero bytes; libcurl makes its own
        // copy.
        m_curl->mimeData(added, part.data.constData(), size_t(part.data.size()));
        if (!part.fileName.isEmpty())
            m_curl->mimeFilename(added, part.fileName.constData());
        m_curl->mimeType(added, part.type);
        m_curl->mimeEncoder(added, part.encoder);
    }
    m_curl->easySetopt(m_handle, CURLOPT_MIMEPOST, m_mime);
}

void CurlEasy::setPointer(CURLoption option, void* value)
{
    if (m_handle)
        m_curl->easySetopt(m_handle, option, value);
}

CurlOutcome CurlEasy::perform()
{
    if (!m_handle)
        return CurlOutcome::failure(m_loadError);
    CurlOutcome outcome;
    // libcurl does not fill the buffer for every error; if it is still empty afterwards, the
    // general text for the code is used.
    m_errorBuffer[0] = '\0';
    outcome.code = m_curl->easyPerform(m_handle);
    if (outcome.ok())
        return outcome;
    outcome.error = redacted(QString::fromUtf8(m_errorBuffer[0] ? m_errorBuffer : m_curl->easyStrerror(outcome.code)));
    // libcurl's words for a refused host key ("SSL peer certificate or SSH remote key was not OK")
    // do not say what to do about it.
    if (m_hostKeyRefused == CURLKHMATCH_MISMATCH)
        outcome.error = QStringLiteral("the server's host key differs from the one %1 holds for it").arg(m_knownHosts);
    else if (m_hostKeyRefused)
        outcome.error = QStringLiteral("the server's host key is not in %1").arg(m_knownHosts);
    // The last reply need not be the cause: after a time-out it may still be a greeting such as
    // "220 Ready", which is left out.
    if (isRefusal(m_lastReply))
        outcome.serverReply = redacted(QString::fromUtf8(m_lastReply.data(), qsizetype(m_lastReply.size())));
    return outcome;
}

void CurlEasy::closeConnections()
{
    // Without a handle there is no connection, and no reason to load libcurl.
    if (!m_handle)
        return;
    // Cleaning up the handle is what closes its connections. The new one has no options yet, so
    // begin() has to come before the next perform().
    m_curl->easyCleanup(m_handle);
    m_handle = m_curl->easyInit();
}

int CurlEasy::onHostKey(CURL*, const curl_khkey*, const curl_khkey*, curl_khmatch match, void* self)
{
    // Only a host key that known_hosts holds is accepted; libcurl would otherwise take any.
    if (match == CURLKHMATCH_OK)
        return CURLKHSTAT_FINE;
    // Kept for perform(), which words a mismatch differently from a key that is not listed.
    static_cast<CurlEasy*>(self)->m_hostKeyRefused = match;
    return CURLKHSTAT_REJECT;
}

// The data has no terminating zero, so the length bounds it. "550 Denied\r\n" is kept as "550
// Denied", while a blank line leaves the previous reply in place. Returning anything but the full
// length would make libcurl abort the transfer.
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

// libcurl calls this repeatedly during a transfer, and a non-zero result aborts it. The flag
// limits the upload handler to one call per begin().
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
        // Replacing an empty text would put asterisks between all the characters.
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("****"));
    }
    return text;
}
