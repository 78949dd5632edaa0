/*
 * Passes a task to the object's thread and its end back, both under one mutex. There is a single
 * slot, so calls must not overlap.
 */
#include "web/ThreadTask.h"

void ThreadTask::runAndWait(std::function<void()> task)
{
    std::unique_lock<std::mutex> lock(mutex);
    pending = std::move(task);
    done = false;
    lock.unlock();
    // By name: the queued call then carries nothing of ours across.
    QMetaObject::invokeMethod(this, "runPending", Qt::QueuedConnection);
    lock.lock();
    // If the task ended before this wait, done is already true and it returns at once.
    finished.wait(lock, [this] { return done; });
}

void ThreadTask::runPending()
{
    std::unique_lock<std::mutex> lock(mutex);
    const std::function<void()> task = std::move(pending);
    pending = nullptr;
    lock.unlock();
    if (task)
        task();
    lock.lock();
    done = true;
    finished.notify_all();
}
