/*
 * Seals passwords with libsodium's secretbox into a prefix followed by the Base64 of nonce, tag
 * and ciphertext, and opens them again. Both directions first collect candidate keys in loadKeys,
 * which asks the secret store and turns to a key file when none answers. protect seals with the
 * first key and may have a new one made; unprotect tries the keys in turn. Once the store has
 * reported NoStore, the object remembers it and works from the key file alone.
 */
#include "PasswordProtector.h"

#include "DurableFile.h"
#include "FolderPaths.h"
#include "PluginModule.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStandardPaths>

#include <sodium.h>
#include <sys/stat.h>

namespace {

// Returns false in every case, so a caller can set the text and leave in one statement; a null
// error drops the text.
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QByteArray freshKey()
{
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
    return key;
}

} // namespace

// The factory arrives as an untyped pointer, and the lambda casts it back and calls it at the
// first get(), not here. Nothing checks the cast, so the signature must match the one the module
// exports.
ModuleKeyStore::ModuleKeyStore(QStringList folders, int timeoutMs)
    : m_store(fileName(), std::move(folders), "binstocking_create_key_store",
              [timeoutMs](void* factory) { return reinterpret_cast<SecretKeyStore* (*)(int)>(factory)(timeoutMs); })
{
}

ModuleKeyStore::~ModuleKeyStore() = default;

const SecretKeyStore* ModuleKeyStore::store(QString* error) const
{
    const SecretKeyStore* loaded = m_store.get();
    if (!loaded)
        fail(error, QStringLiteral("no secret store can be reached: %1").arg(m_store.error()));
    return loaded;
}

SecretKeyStore::Answer ModuleKeyStore::read(const QString& name, QByteArray* key, QString* error) const
{
    const SecretKeyStore* loaded = store(error);
    // A module that cannot be loaded counts as NoStore rather than Refused, which lets loadKeys go
    // on to the key file.
    return loaded ? loaded->read(name, key, error) : Answer::NoStore;
}

SecretKeyStore::Answer ModuleKeyStore::write(const QString& name, const QByteArray& key, QString* error) const
{
    const SecretKeyStore* loaded = store(error);
    return loaded ? loaded->write(name, key, error) : Answer::NoStore;
}

// The keys that may open a stored value, the first one protecting new values.
struct SodiumPasswordProtector::Keys
{
    QList<QByteArray> keys;
    ~Keys()
    {
        // data() detaches an array that is still shared, so the wipe reaches the original bytes
        // only when no other copy is alive.
        for (QByteArray& key : keys)
            sodium_memzero(key.data(), size_t(key.size()));
    }
};

SodiumPasswordProtector::SodiumPasswordProtector(QString keyFolder, std::shared_ptr<const SecretKeyStore> store)
    : m_keyFolder(std::move(keyFolder)), m_store(std::move(store))
{
    if (m_keyFolder.isEmpty())
        m_keyFolder = FolderPaths::join(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                                        QStringLiteral("Quennet/keys"));
    if (!m_store)
        m_store = std::make_shared<ModuleKeyStore>();
    // loadKeys calls m_warn without testing it, so a replacement given to setFallbackWarning must
    // be callable too.
    m_warn = [](const QString& text) { qWarning().noquote() << text; };
}

SodiumPasswordProtector::~SodiumPasswordProtector() = default;

QString SodiumPasswordProtector::keyFilePath() const
{
    return FolderPaths::join(m_keyFolder, QStringLiteral("password.key"));
}

QString SodiumPasswordProtector::storeEntryName() const
{
    // The absolute path gives each key folder its own entry. A moved folder therefore looks for a
    // different name and does not find the earlier entry.
    return QStringLiteral("password key of %1").arg(QFileInfo(m_keyFolder).absoluteFilePath());
}

// Fills keys in the order they are to be tried, at least one whenever it returns true. create is
// false for unprotect, because a fresh key could not open a value that already exists.
bool SodiumPasswordProtector::loadKeys(bool create, Keys* keys, QString* error) const
{
    // A repeated sodium_init() returns 1, so only a negative result is a failure.
    if (sodium_init() < 0)
        return fail(error, QStringLiteral("libsodium cannot be initialised"));

    // The key file: none, usable, or unusable (others may read it, or it is damaged).
    const QString path = keyFilePath();
    QByteArray fileKey;
    QString fileError;
    QFile file(path);
    const bool fileExists = file.exists();
    if (fileExists) {
        // A key others can read protects nothing: it is not used.
        if (file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther))
            fileError = QStringLiteral("the key file %1 can be read or written by other users").arg(path);
        else if (!file.open(QIODevice::ReadOnly))
            fileError = QStringLiteral("the key file %1 cannot be read: %2").arg(path, file.errorString());
        else if ((fileKey = file.readAll()).size() != int(crypto_secretbox_KEYBYTES))
            fileError = QStringLiteral("the key file %1 is damaged").arg(path);
    }
    // fileError doubles as the verdict: it stays empty only when permissions, opening and size
    // have all passed.
    const bool fileUsable = fileExists && fileError.isEmpty();

    if (m_storeAnswers) {
        QByteArray stored;
        QString storeError;
        switch (m_store->read(storeEntryName(), &stored, &storeError)) {
        case SecretKeyStore::Answer::Done:
            // secretbox reads exactly crypto_secretbox_KEYBYTES bytes through a bare pointer, so a
            // shorter key must not get past this point.
            if (stored.size() != int(crypto_secretbox_KEYBYTES))
                return fail(error, QStringLiteral("the key in the secret store is damaged"));
            // The store's key goes first because protect takes the first one; the file's key then
            // serves only for opening.
            keys->keys.append(stored);
            // A key file made while no store answered may still open some values.
            if (fileUsable)
                keys->keys.append(fileKey);
            return true;
        case SecretKeyStore::Answer::Missing:
            // The file is removed only after the store has reported Done, so a failed write leaves
            // the key where it was and the next call tries the move again. Either way the key is
            // used now.
            if (fileUsable) {
                // An older key file, or one made while no store answered: into the store with it.
                if (m_store->write(storeEntryName(), fileKey, &storeError) == SecretKeyStore::Answer::Done &&
                    DurableFile::remove(path)) {
                    // rmdir takes away only an empty folder, so one that holds anything else
                    // stays.
                    QDir().rmdir(m_keyFolder);
                }
                keys->keys.append(fileKey);
                return true;
            }
            // An unusable file ends the call even when create is set: values sealed with its key
            // would not open with a new one.
            if (fileExists)
                return fail(error, fileError);
            if (!create)
                return fail(error, QStringLiteral("its key is not in the secret store"));
            {
                const QByteArray fresh = freshKey();
                // The key is stored before it is used; otherwise a password could be sealed with a
                // key that is lost when the program ends.
                if (m_store->write(storeEntryName(), fresh, &storeError) != SecretKeyStore::Answer::Done)
                    return fail(error, QStringLiteral("the secret store does not take the key: %1").arg(storeError));
                keys->keys.append(fresh);
            }
            return true;
        case SecretKeyStore::Answer::Refused:
            return fail(error, QStringLiteral("the secret store refused the key: %1").arg(storeError));
        case SecretKeyStore::Answer::NoStore:
            // Not asked again in this run: each question could wait for the time-out.
            m_storeAnswers = false;
            break;
        }
    }

    // Reached only when no store answers, found out just now or in an earlier call.
    if (fileUsable) {
        keys->keys.append(fileKey);
        return true;
    }
    if (fileExists)
        return fail(error, fileError);
    if (!create)
        return fail(error, QStringLiteral("no secret store answers and there is no key file %1").arg(path));
    // mkpath also succeeds for an existing folder, so chmod narrows one that was open to others
    // before the key is written into it.
    if (!QDir().mkpath(m_keyFolder) || ::chmod(QFile::encodeName(m_keyFolder).constData(), 0700) != 0)
        return fail(error, QStringLiteral("the key folder %1 cannot be made private").arg(m_keyFolder));
    const QByteArray fresh = freshKey();
    QString writeError;
    if (!DurableFile::write(path, fresh, DurableFile::Existing::Keep, DurableFile::Access::Private, &writeError))
        return fail(error, writeError);
    m_warn(QStringLiteral("No secret store (GNOME Keyring, KWallet) answers: the key of the stored passwords is "
                          "kept in the file %1, which anything running as you can read. It moves into the "
                          "secret store when one answers.")
               .arg(path));
    keys->keys.append(fresh);
    return true;
}

QString SodiumPasswordProtector::protect(const QString& password, bool* ok, QString* error) const
{
    if (ok)
        *ok = false;
    if (password.isEmpty()) {
        if (ok)
            *ok = true;
        return password;
    }
    Keys keys;
    QString why;
    if (!loadKeys(true, &keys, &why)) {
        fail(error, QStringLiteral("The password cannot be protected: %1").arg(why));
        return QString();
    }
    const QByteArray& key = keys.keys.first();
    const QByteArray plain = password.toUtf8();
    // With a 24-byte nonce and a 16-byte tag, an 8-byte password gives 48 bytes, which become 64
    // Base64 characters.
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    // Each call needs a new nonce, as secretbox loses its secrecy when one is reused with the same
    // key. The same password thus gives a different text each time.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()), plain.size(), nonce,
                          reinterpret_cast<const unsigned char*>(key.constData()));
    if (ok)
        *ok = true;
    return protectedPrefix() + QString::fromLatin1(sealed.toBase64());
}

QString SodiumPasswordProtector::unprotect(const QString& stored, bool* ok, QString* error) const
{
    if (ok)
        *ok = false;
    if (!isProtected(stored)) {
        if (ok)
            *ok = true;
        return stored;
    }
    auto cannot = [error](const QString& why) {
        fail(error, QStringLiteral("the stored password cannot be opened: %1").arg(why));
        return QString();
    };
    // fromBase64 skips characters that are not Base64, so damage shows up only in the length test
    // or when the tag is checked.
    const QByteArray sealed = QByteArray::fromBase64(stored.mid(protectedPrefix().size()).toLatin1());
    // The shortest accepted value is 24 + 16 = 40 bytes, which also keeps the size of plain below
    // from going negative.
    if (sealed.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return cannot(QStringLiteral("it is damaged"));
    Keys keys;
    QString why;
    if (!loadKeys(false, &keys, &why))
        return cannot(why);
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    QByteArray plain(sealed.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, Qt::Uninitialized);
    for (const QByteArray& key : std::as_const(keys.keys)) {
        // The length counts tag and ciphertext but not the nonce: for 48 sealed bytes it is 24,
        // and plain receives 8. A wrong key fails the tag check, and the loop moves on to the
        // next.
        if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                       nonce + crypto_secretbox_NONCEBYTES, sealed.size() - crypto_secretbox_NONCEBYTES,
                                       nonce, reinterpret_cast<const unsigned char*>(key.constData())) == 0) {
            if (ok)
                *ok = true;
            const QString password = QString::fromUtf8(plain);
            // Wipes only the UTF-8 copy; the returned QString still holds the password.
            sodium_memzero(plain.data(), size_t(plain.size()));
            return password;
        }
    }
    return cannot(QStringLiteral("the key does not open it (it was protected with another key)"));
}
