/*
 * Each job gets a fresh thread, while m_busy changes only on the owner's side: start() sets it and
 * the posted completion clears it.
 */
#include "CurlWorker.h"

CurlWorker::CurlWorker(QObject* parent, CurlLoader loader) : QObject(parent), m_easy(loader) {}

CurlWorker::~CurlWorker()
{
    m_easy.cancel();
    if (m_thread.joinable())
        m_thread.join();
}

bool CurlWorker::start(Job job, Done done)
{
    if (m_busy)
        return false;
    // A finished job's thread stays joinable until joined, and assigning over a joinable
    // std::thread ends the program.
    if (m_thread.joinable())
        m_thread.join();
    m_busy = true;
    m_easy.clearCancel();
    m_thread = std::thread([this, job = std::move(job), done = std::move(done)]() mutable {
        CurlOutcome outcome = job(m_easy);
        post([this, outcome = std::move(outcome), done = std::move(done)] {
            // Cleared before done runs, so done itself may start the next job.
            m_busy = false;
            done(outcome);
        });
    });
    return true;
}

void CurlWorker::post(std::function<void()> call)
{
    // Queued to this object: dropped with it, delivered in the order posted.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}
