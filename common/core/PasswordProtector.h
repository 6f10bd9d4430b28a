#pragma once

#include <QString>

// Keeps the stored passwords unreadable in the settings file.
class PasswordProtector
{
public:
    virtual ~PasswordProtector() = default;
    // The protected form of a password; it never contains the password. Empty stays empty.
    // Empty result with ok == false when protection is impossible (no key can be made).
    virtual QString protect(const QString& password, bool* ok = nullptr) const = 0;
    // The password of a stored value; a value not in protected form (older installations
    // stored passwords in the clear) comes back as it is.
    virtual QString unprotect(const QString& stored) const = 0;
};

// libsodium secretbox with a per-user secret key in a key file (0600, in a 0700 folder),
// made on first use.
class SodiumPasswordProtector : public PasswordProtector
{
public:
    // keyFolder empty: the per-user config folder of the programs.
    explicit SodiumPasswordProtector(QString keyFolder = QString());

    QString protect(const QString& password, bool* ok = nullptr) const override;
    QString unprotect(const QString& stored) const override;

    QString keyFilePath() const;
    static QString protectedPrefix() { return QStringLiteral("sodium:"); }

private:
    bool loadKey(bool create, QByteArray* key) const;
    QString m_keyFolder;
};
