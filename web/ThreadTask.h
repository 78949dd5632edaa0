#pragma once

#include <QObject>

#include <condition_variable>
#include <functional>
#include <mutex>

// Runs a task in the thread this object lives in and waits for it. The task
// and its end are handed over under a standard lock, which ThreadSanitizer
// sees (it does not see Qt's own hand-over of queued calls). The target
// thread must never wait for the caller's.
class ThreadTask : public QObject
{
    Q_OBJECT

public:
    void runAndWait(std::function<void()> task);

private slots:
    void runPending();

private:
    std::mutex mutex;
    std::condition_variable finished;
    std::function<void()> pending;
    bool done = false;
};
