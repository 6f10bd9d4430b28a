#pragma once

#include "PasswordProtector.h"

// The Secret Service (GNOME Keyring, KeePassXC, ...) or KWallet through QtKeychain. Its jobs are
// asynchronous; each is waited for in a local event loop, at most timeoutMs, so a session bus
// that never answers cannot hold the program. Needs a QCoreApplication. The programs reach it
// through ModuleKeyStore; tests of the store link it directly.
class KeychainKeyStore : public SecretKeyStore
{
public:
    explicit KeychainKeyStore(int timeoutMs = 5000) : m_timeoutMs(timeoutMs) {}
    Answer read(const QString& name, QByteArray* key, QString* error) const override;
    Answer write(const QString& name, const QByteArray& key, QString* error) const override;
    static QString service() { return QStringLiteral("Quennet"); }

private:
    int m_timeoutMs;
};
