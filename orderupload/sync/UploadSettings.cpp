#include "UploadSettings.h"

#include "SettingsStore.h"

#include <cmath>
#include <limits>

namespace {
template <typename Number> Number wholeNumber(const SettingsStore& store, const QString& key)
{
    const auto parsed = SettingsStore::toWholeNumber(store.text(key), std::numeric_limits<Number>::min(),
                                                     std::numeric_limits<Number>::max());
    if (parsed)
        return Number(*parsed);
    return Number(SettingsStore::toWholeNumber(store.defaultValue(key), std::numeric_limits<Number>::min(),
                                               std::numeric_limits<Number>::max())
                      .value_or(0));
}

// A switch holds a whole number as the settings dialog stores it ("0" or "1"). Any other text,
// a fraction too, leaves the switch off rather than rounding "0.6" up to on.
qint16 switchValue(const SettingsStore& store, const QString& key)
{
    const std::optional<double> number = SettingsStore::toNumber(store.text(key));
    if (!number || *number != std::trunc(*number) || *number < std::numeric_limits<qint16>::min() ||
        *number > std::numeric_limits<qint16>::max())
        return 0;
    return qint16(*number);
}
} // namespace

UploadSettings UploadSettings::load(const SettingsStore& store)
{
    UploadSettings s;
    s.m_sOutPath = store.text(QStringLiteral("OutPath"));
    s.m_lFileIndex = wholeNumber<qint32>(store, QStringLiteral("FileIndex"));
    s.g_iEmailActive = switchValue(store, QStringLiteral("EmailActive"));
    s.g_sEmailFrom = store.text(QStringLiteral("EmailFrom"));
    s.g_sEmailTo = store.text(QStringLiteral("EmailTo"));
    s.g_iPopMailActive = switchValue(store, QStringLiteral("PopMailActive"));
    s.g_sPop3Server = store.text(QStringLiteral("Pop3Server"));
    s.g_sSmtpServer = store.text(QStringLiteral("SmtpServer"));
    s.g_iSmtpPort = store.text(QStringLiteral("SmtpPort"));
    s.g_sEmailUserName = store.text(QStringLiteral("EmailUserName"));
    s.g_sEmailPassword = store.password(QStringLiteral("EmailPassword"), &s.emailPasswordError);
    s.g_iFTPActive = store.text(QStringLiteral("FTPActive"));
    s.g_sFTPURL = store.text(QStringLiteral("FTPURL"));
    s.g_sFTPPath = store.text(QStringLiteral("FTPPath"));
    s.g_sFTPUserName = store.text(QStringLiteral("FTPUserName"));
    s.g_sFTPPassword = store.password(QStringLiteral("FTPPassword"), &s.ftpPasswordError);
    s.g_iPort = store.text(QStringLiteral("FTPPort"));
    s.allowPlainLogin = switchValue(store, QStringLiteral("AllowPlainLogin")) == 1;
    return s;
}

bool UploadSettings::ftpActive() const
{
    // On only when the text reads as exactly 1; "0.6" is not 1.
    return SettingsStore::toNumber(g_iFTPActive) == 1.0;
}
