/*
 * Turns the stored settings into a plain struct that other code can hold. table() hands out the
 * one list of declared settings, load() copies the store's values field by field through its typed
 * accessors, and ftpActive() later interprets a field that load() kept as text.
 */
#include "UploadSettings.h"

#include "SettingsStore.h"

namespace UploadSetting {

const SettingsTable& table()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const SettingsTable quennet("Quennet", {&OutPath,  &FileIndex,      &EmailActive,   &EmailFrom,
                                                   &EmailTo,  &PopMailActive,  &Pop3Server,    &SmtpServer,
                                                   &SmtpPort, &EmailUserName,  &EmailPassword, &FTPActive,
                                                   &FTPURL,   &FTPPath,        &FTPUserName,   &FTPPassword,
                                                   &FTPPort,  &NetworkTimeout, &TrustedCAFile, &AllowPlainLogin});
    return quennet;
}

} // namespace UploadSetting

UploadSettings UploadSettings::load(const SettingsStore& store)
{
    using namespace UploadSetting;
    UploadSettings s;
    s.m_sOutPath = store.value(OutPath);
    s.m_lFileIndex = qint32(store.value(FileIndex));
    s.g_iEmailActive = store.value(EmailActive);
    s.g_sEmailFrom = store.value(EmailFrom);
    s.g_sEmailTo = store.value(EmailTo);
    s.g_iPopMailActive = store.value(PopMailActive);
    s.g_sPop3Server = store.value(Pop3Server);
    s.g_sSmtpServer = store.value(SmtpServer);
    s.g_iSmtpPort = store.value(SmtpPort);
    s.g_sEmailUserName = store.value(EmailUserName);
    // An unreadable password does not stop the load; the reason lands in its own error field.
    s.g_sEmailPassword = store.password(EmailPassword, &s.emailPasswordError);
    // Read as text, because rounding to a whole number would turn 0.6 into 1.
    s.g_iFTPActive = store.text(FTPActive);
    s.g_sFTPURL = store.value(FTPURL);
    s.g_sFTPPath = store.value(FTPPath);
    s.g_sFTPUserName = store.value(FTPUserName);
    s.g_sFTPPassword = store.password(FTPPassword, &s.ftpPasswordError);
    s.g_iPort = store.value(FTPPort);
    s.allowPlainLogin = store.value(AllowPlainLogin) == 1;
    return s;
}

bool UploadSettings::ftpActive() const
{
    // On only when the text reads as exactly 1; "0.6" is not 1.
    return SettingsStore::toNumber(g_iFTPActive) == 1.0;
}
