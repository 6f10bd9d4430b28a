/*
 * Reads and writes named secrets by making QtKeychain's asynchronous jobs look like blocking
 * calls. read() and write() prepare a job, and runJob() waits for it and maps its error to an
 * Answer. Ownership depends on how the wait ended: a finished job is deleted by the caller, a
 * timed-out one deletes itself, and the job's autoDelete flag tells the two apart.
 */
#include "KeychainKeyStore.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

void fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Runs a keychain job to its end or to the time-out. A job that did not end is left to delete
// itself when it does: its backend still holds it.
SecretKeyStore::Answer runJob(QKeychain::Job* job, int timeoutMs, QString* error)
{
    // A finished job must outlive its signal, because its error and data are read afterwards.
    job->setAutoDelete(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    // A job that finishes inside start() calls quit() before the loop runs, which has no effect;
    // entering the loop then would wait for the whole time-out. User input is held back so that no
    // click starts other work during the wait.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        // The lambda refers to locals of this call, so a late finish must not reach it.
        QObject::disconnect(job, nullptr, &loop, nullptr);
        job->setAutoDelete(true);
        fail(error, QStringLiteral("no secret store answered within %1 s").arg(timeoutMs / 1000.0));
        return SecretKeyStore::Answer::NoStore;
    }
    const QKeychain::Error code = job->error();
    // The text is set whatever the result, so callers must judge by the Answer.
    fail(error, job->errorString());
    switch (code) {
    case QKeychain::NoError:
        return SecretKeyStore::Answer::Done;
    case QKeychain::EntryNotFound:
        return SecretKeyStore::Answer::Missing;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return SecretKeyStore::Answer::Refused;
    default:
        // No session bus, no service, no backend: the same as no store.
        return SecretKeyStore::Answer::NoStore;
    }
}

} // namespace

SecretKeyStore::Answer KeychainKeyStore::read(const QString& name, QByteArray* key, QString* error) const
{
    auto* job = new QKeychain::ReadPasswordJob(service());
    job->setKey(name);
    const Answer answer = runJob(job, m_timeoutMs, error);
    // NoStore alone does not settle ownership: a job that finished with an unlisted error gives it
    // too, but with autoDelete off, and is deleted below.
    if (answer == Answer::NoStore && job->autoDelete())
        return answer;
    if (answer == Answer::Done)
        *key = job->binaryData();
    delete job;
    return answer;
}

SecretKeyStore::Answer KeychainKeyStore::write(const QString& name, const QByteArray& key, QString* error) const
{
    auto* job = new QKeychain::WritePasswordJob(service());
    job->setKey(name);
    job->setBinaryData(key);
    const Answer answer = runJob(job, m_timeoutMs, error);
    if (answer == Answer::NoStore && job->autoDelete())
        return answer;
    delete job;
    return answer;
}
