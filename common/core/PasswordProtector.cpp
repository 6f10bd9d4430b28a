#include "PasswordProtector.h"

#include "FolderPaths.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <sodium.h>
#include <sys/stat.h>

SodiumPasswordProtector::SodiumPasswordProtector(QString keyFolder)
    : m_keyFolder(std::move(keyFolder))
{
    if (m_keyFolder.isEmpty())
        m_keyFolder = FolderPaths::join(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                                        QStringLiteral("Quennet/keys"));
}

QString SodiumPasswordProtector::keyFilePath() const
{
    return FolderPaths::join(m_keyFolder, QStringLiteral("password.key"));
}

bool SodiumPasswordProtector::loadKey(bool create, QByteArray* key) const
{
    if (sodium_init() < 0)
        return false;
    QFile file(keyFilePath());
    // A key others can read protects nothing: do not use it (a new one is made only when none exists).
    if (file.exists() && (file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)))
        return false;
    if (file.open(QIODevice::ReadOnly)) {
        *key = file.readAll();
        return key->size() == crypto_secretbox_KEYBYTES;
    }
    if (!create)
        return false;
    if (!QDir().mkpath(m_keyFolder) || ::chmod(QFile::encodeName(m_keyFolder).constData(), 0700) != 0)
        return false;
    QByteArray fresh(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(fresh.data()));
    // Made with 0600 from the start, so the key is never readable by others, not even briefly.
    const mode_t previous = ::umask(0077);
    QSaveFile out(keyFilePath());
    const bool written = out.open(QIODevice::WriteOnly) && out.write(fresh) == fresh.size() && out.commit();
    ::umask(previous);
    if (!written)
        return false;
    QFile::setPermissions(keyFilePath(), QFile::ReadOwner | QFile::WriteOwner);
    *key = fresh;
    return true;
}

QString SodiumPasswordProtector::protect(const QString& password, bool* ok) const
{
    if (ok)
        *ok = true;
    if (password.isEmpty())
        return password;
    QByteArray key;
    if (!loadKey(true, &key)) {
        if (ok)
            *ok = false;
        return QString();
    }
    const QByteArray plain = password.toUtf8();
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.constData()),
                          plain.size(), nonce, reinterpret_cast<const unsigned char*>(key.constData()));
    sodium_memzero(key.data(), key.size());
    return protectedPrefix() + QString::fromLatin1(sealed.toBase64());
}

QString SodiumPasswordProtector::unprotect(const QString& stored) const
{
    if (!stored.startsWith(protectedPrefix()))
        return stored;
    const QByteArray sealed = QByteArray::fromBase64(stored.mid(protectedPrefix().size()).toLatin1());
    QByteArray key;
    if (sealed.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) || !loadKey(false, &key))
        return stored;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    QByteArray plain(sealed.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, Qt::Uninitialized);
    const int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                              nonce + crypto_secretbox_NONCEBYTES,
                                              sealed.size() - crypto_secretbox_NONCEBYTES, nonce,
                                              reinterpret_cast<const unsigned char*>(key.constData()));
    sodium_memzero(key.data(), key.size());
    if (rc != 0)
        return stored;
    return QString::fromUtf8(plain);
}
