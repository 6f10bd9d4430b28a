#include "UploadSettings.h"

#include "SettingsStore.h"

#include <limits>

namespace {
template<typename Number> Number wholeNumber(const SettingsStore& store, const QString& key)
{
    const auto parsed = SettingsStore::toWholeNumber(store.text(key), std::numeric_limits<Number>::min(),
                                                     std::numeric_limits<Number>::max());
    if (parsed)
        return Number(*parsed);
    return Number(SettingsStore::toWholeNumber(store.defaultValue(key), std::numeric_limits<Number>::min(),
                                               std::numeric_limits<Number>::max())
                      .value_or(0));
}
} // namespace

UploadSettings UploadSettings::load(const SettingsStore& store)
{
    UploadSettings s;
    s.m_sOutPath = store.text(QStringLiteral("OutPath"));
    s.m_lFileIndex = wholeNumber<qint32>(store, QStringLiteral("FileIndex"));
    s.g_iEmailActive = wholeNumber<qint16>(store, QStringLiteral("EmailActive"));
    s.g_sEmailFrom = store.text(QStringLiteral("EmailFrom"));
    s.g_sEmailTo = store.text(QStringLiteral("EmailTo"));
    s.g_iPopMailActive = wholeNumber<qint16>(store, QStringLiteral("PopMailActive"));
    s.g_sPop3Server = store.text(QStringLiteral("Pop3Server"));
    s.g_sSmtpServer = store.text(QStringLiteral("SmtpServer"));
    s.g_iSmtpPort = store.text(QStringLiteral("SmtpPort"));
    s.g_sEmailUserName = store.text(QStringLiteral("EmailUserName"));
    s.g_sEmailPassword = store.text(QStringLiteral("EmailPassword"));
    s.g_iFTPActive = store.text(QStringLiteral("FTPActive"));
    s.g_sFTPURL = store.text(QStringLiteral("FTPURL"));
    s.g_sFTPPath = store.text(QStringLiteral("FTPPath"));
    s.g_sFTPUserName = store.text(QStringLiteral("FTPUserName"));
    s.g_sFTPPassword = store.text(QStringLiteral("FTPPassword"));
    s.g_iPort = store.text(QStringLiteral("FTPPort"));
    return s;
}

bool UploadSettings::ftpActive() const
{
    return SettingsStore::toWholeNumber(g_iFTPActive, std::numeric_limits<qint32>::min(),
                                        std::numeric_limits<qint32>::max())
               .value_or(0)
           == 1;
}
