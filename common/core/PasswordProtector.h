#pragma once

#include "PluginModule.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Keeps the stored passwords unreadable in the settings file.
class PasswordProtector
{
public:
    virtual ~PasswordProtector() = default;
    // The protected form of a password; it never contains the password. Empty stays empty.
    // Empty result with ok == false and error when protection is impossible (no usable key).
    virtual QString protect(const QString& password, bool* ok = nullptr, QString* error = nullptr) const = 0;
    // The password of a stored value; a value not in protected form (older installations and
    // scripted installs store passwords in the clear) comes back as it is. A protected value that
    // cannot be opened gives an empty text with ok == false and error: never the protected text,
    // which must not reach a server as a password.
    virtual QString unprotect(const QString& stored, bool* ok = nullptr, QString* error = nullptr) const = 0;

    static QString protectedPrefix() { return QStringLiteral("sodium:"); }
    static bool isProtected(const QString& stored) { return stored.startsWith(protectedPrefix()); }
};

// The desktop's store of secrets, which keeps the key of the stored passwords away from the
// files it protects (and from their backups).
class SecretKeyStore
{
public:
    enum class Answer
    {
        Done,    // read: found; write: stored
        Missing, // read: the store answered and holds no such entry
        NoStore, // no store answered (no D-Bus session, no service, or no answer in time)
        Refused  // the store answered with an error (access denied, locked): no fallback then
    };
    virtual ~SecretKeyStore() = default;
    virtual Answer read(const QString& name, QByteArray* key, QString* error) const = 0;
    virtual Answer write(const QString& name, const QByteArray& key, QString* error) const = 0;
};

// The desktop's secret store through the module binstocking-keystore.so (QtKeychain and its D-Bus
// libraries), loaded at the first question, so a start that asks none never loads them. Where the
// module cannot be loaded, every answer is NoStore, as without a Secret Service.
class ModuleKeyStore : public SecretKeyStore
{
public:
    static QString fileName() { return QStringLiteral("binstocking-keystore.so"); }
    // folders empty: those of PluginModule::defaultFolders().
    explicit ModuleKeyStore(QStringList folders = {}, int timeoutMs = 5000);
    ~ModuleKeyStore() override;
    Answer read(const QString& name, QByteArray* key, QString* error) const override;
    Answer write(const QString& name, const QByteArray& key, QString* error) const override;

private:
    const SecretKeyStore* store(QString* error) const;

    PluginModule::Instance<SecretKeyStore> m_store;
};

// libsodium secretbox with a per-user secret key. The key lives in the secret store; only when no
// store answers is it kept in a key file (0600, in a 0700 folder), with a warning when that file
// is made. A key file found while a store answers is moved into the store. The store is asked at
// the first protect or unprotect, not before, and not again in this run once it did not answer.
class SodiumPasswordProtector : public PasswordProtector
{
public:
    // keyFolder empty: the per-user config folder of the programs. store null: the desktop's.
    explicit SodiumPasswordProtector(QString keyFolder = QString(), std::shared_ptr<const SecretKeyStore> store = {});
    ~SodiumPasswordProtector() override;

    QString protect(const QString& password, bool* ok = nullptr, QString* error = nullptr) const override;
    QString unprotect(const QString& stored, bool* ok = nullptr, QString* error = nullptr) const override;

    QString keyFilePath() const;
    // The name of the key's entry in the secret store; it names the config folder, whose settings
    // files hold the values the key opens.
    QString storeEntryName() const;
    // Where the warning about a key kept in a file goes (default: the program's warning output).
    void setFallbackWarning(std::function<void(const QString&)> warn) { m_warn = std::move(warn); }

private:
    struct Keys;
    bool loadKeys(bool create, Keys* keys, QString* error) const;

    QString m_keyFolder;
    std::shared_ptr<const SecretKeyStore> m_store;
    std::function<void(const QString&)> m_warn;
    mutable bool m_storeAnswers = true;
};
