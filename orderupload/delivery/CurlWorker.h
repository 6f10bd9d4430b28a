#pragma once

#include "CurlEasy.h"

#include <QObject>

#include <functional>
#include <thread>

// Runs one libcurl job at a time on a thread of its own and hands the outcome back on the owner's
// thread, so that a slow or silent server never freezes the window. The easy handle lives as long
// as the worker, so a session's connection carries over from one job to the next.
class CurlWorker : public QObject
{
    Q_OBJECT
public:
    using Job = std::function<CurlOutcome(CurlEasy&)>;
    using Done = std::function<void(const CurlOutcome&)>;

    explicit CurlWorker(QObject* parent = nullptr, CurlLoader loader = &CurlLibrary::get);
    // Cancels a running job and waits for its thread.
    ~CurlWorker() override;

    bool isBusy() const { return m_busy; }
    // False when a job is still running. done runs on the owner's thread, unless the worker is gone.
    bool start(Job job, Done done);
    // The running job ends soon with a cancelled outcome; nothing when idle.
    void cancel() { m_easy.cancel(); }
    // From the worker thread: runs call on the owner's thread, in order with done.
    void post(std::function<void()> call);

private:
    CurlEasy m_easy;
    std::thread m_thread;
    bool m_busy = false;
};
