/*
 * Runs each piece of work on a thread of its own, which leaves its result in a shared flag for the
 * receiver to read once finished() arrives.
 */
#include "BackgroundWork.h"

#include <memory>

void ThreadWork::run(QObject* receiver, std::function<bool()> work, std::function<void(bool)> done)
{
    auto result = std::make_shared<bool>(false);
    QThread* thread = QThread::create([work = std::move(work), result] { *result = work(); });
    // finished() comes from the worker; the receiver's queued slot runs on its own thread.
    QObject::connect(thread, &QThread::finished, receiver, [done = std::move(done), result] { done(*result); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Pointers to deleted threads have turned null, so dropping them here keeps the list from
    // growing.
    m_threads.removeAll(nullptr);
    m_threads.append(thread);
    thread->start();
}

void ThreadWork::waitForAll()
{
    for (const QPointer<QThread>& thread : std::as_const(m_threads)) {
        if (thread)
            thread->wait();
    }
    m_threads.removeAll(nullptr);
}
