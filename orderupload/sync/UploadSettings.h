#pragma once

#include "SettingsTable.h"

#include <QString>

#include <limits>

class SettingsStore;

// Quennet's settings, declared once: the key in Quennet's settings file, how its text is read,
// the text a missing key reads as, and whether it is sealed. Code reads and writes them through
// SettingsStore's typed accessors by these names, never by key.
namespace UploadSetting {

inline constexpr TextSetting OutPath{"OutPath"};
// The next order file takes the index after this one.
inline constexpr WholeNumberSetting FileIndex{"FileIndex", "1", std::numeric_limits<qint32>::min(),
                                              std::numeric_limits<qint32>::max()};
inline constexpr SwitchSetting EmailActive{"EmailActive"};
inline constexpr TextSetting EmailFrom{"EmailFrom"};
inline constexpr TextSetting EmailTo{"EmailTo"};
inline constexpr SwitchSetting PopMailActive{"PopMailActive"};
inline constexpr TextSetting Pop3Server{"Pop3Server"};
inline constexpr TextSetting SmtpServer{"SmtpServer"};
// The ports are kept as typed; the delivery reads them as numbers and says when one is not.
inline constexpr TextSetting SmtpPort{"SmtpPort", "25"};
inline constexpr TextSetting EmailUserName{"EmailUserName"};
inline constexpr TextSetting EmailPassword{"EmailPassword", "", Sealing::Sealed};
// Kept as text (UploadSettings::g_iFTPActive); on only when it reads as exactly 1.
inline constexpr SwitchSetting FTPActive{"FTPActive"};
inline constexpr TextSetting FTPURL{"FTPURL"};
inline constexpr TextSetting FTPPath{"FTPPath"};
inline constexpr TextSetting FTPUserName{"FTPUserName"};
inline constexpr TextSetting FTPPassword{"FTPPassword", "", Sealing::Sealed};
inline constexpr TextSetting FTPPort{"FTPPort", "21"};
// Seconds a mail or FTP server may take to connect or answer.
inline constexpr WholeNumberSetting NetworkTimeout{"NetworkTimeout", "30", 1, 24 * 3600};
inline constexpr TextSetting TrustedCAFile{"TrustedCAFile"};
inline constexpr SwitchSetting AllowPlainLogin{"AllowPlainLogin"};

// Every setting above, in Quennet's settings file: what the store needs to know of a key (its
// default, whether it is sealed) when it is named at run time.
const SettingsTable& table();

} // namespace UploadSetting

// Quennet's settings as the window holds them for the sync sequence and the deliveries.
struct UploadSettings
{
    QString m_sOutPath;
    qint32 m_lFileIndex = 1;
    qint16 g_iEmailActive = 0;
    QString g_sEmailFrom;
    QString g_sEmailTo;
    qint16 g_iPopMailActive = 0;
    QString g_sPop3Server;
    QString g_sSmtpServer;
    QString g_iSmtpPort;
    QString g_sEmailUserName;
    QString g_sEmailPassword;
    QString g_iFTPActive;
    QString g_sFTPURL;
    QString g_sFTPPath;
    QString g_sFTPUserName;
    QString g_sFTPPassword;
    QString g_iPort;
    // AllowPlainLogin: a mail log-in may go without TLS (an old server on a closed network).
    bool allowPlainLogin = false;
    // Why a stored password cannot be read (its key is missing or unusable); the password is then
    // empty, and a delivery that needs it must fail with this text. Empty when it was read.
    QString emailPasswordError;
    QString ftpPasswordError;

    // Reads every setting, in the stored order. A stored number that is not one (never written so by
    // the settings dialog) falls back to the key's default: FileIndex 1. A switch that does not
    // hold a whole number is off.
    static UploadSettings load(const SettingsStore& store);

    // FTP delivery is on when FTPActive reads as exactly the number 1.
    bool ftpActive() const;
};
