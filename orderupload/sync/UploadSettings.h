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

    // Reads every setting, in the stored order. A stored number that is not one (never written so by
    // the settings dialog) falls back to the key's default: FileIndex 1. A switch that does not
    // hold a whole number is off.
    static UploadSettings load(const SettingsStore& store);

    // FTP delivery is on when FTPActive reads as exactly the number 1.
    bool ftpActive() const;
};
