#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

class LocalStreamServer;

// The right to listen on the handheld link's socket. Quennet and Pellory share the socket's name,
// so a lock beside it elects the one program that may listen: a program starting at the same
// moment as another never removes the socket the other already listens on, and only the holder of
// the lock clears a socket file that a crashed program left behind.
class LinkAddress
{
public:
    LinkAddress() = default;
    ~LinkAddress();
    LinkAddress(const LinkAddress&) = delete;
    LinkAddress& operator=(const LinkAddress&) = delete;

    // Takes the lock for socketPath and clears a stale socket file there. False, with
    // errorString(), when another program holds it or the lock cannot be made.
    bool claim(const QString& socketPath);
    void release();
    QString errorString() const { return m_error; }

    // Why listening on socketPath failed, in plain words: what failed and where.
    static QString listenFailure(const QString& socketPath, const LocalStreamServer& server);

private:
    std::unique_ptr<QLockFile> m_lock;
    QString m_error;
};
