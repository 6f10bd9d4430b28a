#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>

// Runs a piece of heavy work (a table build, an order file) off the window's thread, so that the
// window answers while it runs, and hands its result back on the thread of the object that asked.
class BackgroundWork
{
public:
    virtual ~BackgroundWork() = default;
    // done runs on receiver's thread once work has returned; not at all when receiver is gone.
    virtual void run(QObject* receiver, std::function<bool()> work, std::function<void(bool)> done) = 0;
    // Returns once every work started has returned.
    virtual void waitForAll() {}
};

// The work right away on the calling thread, done before run() returns: for tests that drive a
// sequence step by step.
class InlineWork : public BackgroundWork
{
public:
    void run(QObject*, std::function<bool()> work, std::function<void(bool)> done) override { done(work()); }
};

// Each piece of work on a thread of its own.
class ThreadWork : public BackgroundWork
{
public:
    ~ThreadWork() override { waitForAll(); }
    void run(QObject* receiver, std::function<bool()> work, std::function<void(bool)> done) override;
    void waitForAll() override;

private:
    QList<QPointer<QThread>> m_threads;
};
