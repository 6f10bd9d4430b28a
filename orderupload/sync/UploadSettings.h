#pragma once

#include <QString>

class SettingsStore;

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
