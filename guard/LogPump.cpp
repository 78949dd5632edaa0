/*
 * Lines from other threads go through a locked queue, which drain() empties in this object's
 * thread; a line posted in that thread skips the queue when nothing is ahead of it. drainScheduled
 * is true from the first queued line until drain() finds nothing left, so one drain is pending at
 * a time. Signals are emitted with the lock released, so a slot may post again.
 */
#include "guard/LogPump.h"

#include "guard/LogText.h"

#include <QThread>

namespace {
// The rate is kept per tenth of a second, so lines leave evenly rather
// than in one burst a second.
constexpr int WindowMs = 100;
} // namespace

LogPump::LogPump(QObject* parent) : LogPump(Options(), parent) {}

LogPump::LogPump(const Options& options, QObject* parent) : QObject(parent), options(options)
{
    drainTimer.setSingleShot(true);
    connect(&drainTimer, &QTimer::timeout, this, &LogPump::drain);
    windowClock.start();
}

void LogPump::post(const QString& text, int level)
{
    Entry entry{logSafeText(text), level, 1};
    const bool here = QThread::currentThread() == thread();
    {
        const std::lock_guard<std::mutex> guard(lock);
        // Only the last waiting line is merged with. A queued line means a drain is scheduled
        // already, so returning here strands nothing.
        if (!waiting.empty() && waiting.back().text == entry.text &&
            waiting.back().level == level) {
            ++waiting.back().repeats;
            return;
        }
        // Going out directly while something waits would overtake it, so then this thread queues
        // too.
        if (!(here && waiting.empty() && leftOut == 0)) {
            waiting.push_back(std::move(entry));
            if (waiting.size() > static_cast<std::size_t>(options.capacity)) {
                // A merged line counts for all its repeats: dropping one that came 5 times adds 5.
                leftOut += static_cast<quint64>(waiting.front().repeats);
                waiting.pop_front();
            }
            if (std::exchange(drainScheduled, true))
                return;
            QMetaObject::invokeMethod(this, &LogPump::drain, Qt::QueuedConnection);
            return;
        }
    }
    // This thread, nothing waiting: out now if the rate allows.
    if (takeToken()) {
        emitEntry(entry);
        return;
    }
    {
        const std::lock_guard<std::mutex> guard(lock);
        waiting.push_back(std::move(entry));
        if (std::exchange(drainScheduled, true))
            return;
    }
    QMetaObject::invokeMethod(this, &LogPump::drain, Qt::QueuedConnection);
}

// Called in this object's thread only, so the window's clock and count need no lock. 100 lines a
// second give 10 per window; the minimum of 1 keeps the queue moving.
bool LogPump::takeToken()
{
    const int perWindow = qMax(1, options.linesPerSecond * WindowMs / 1000);
    if (windowClock.elapsed() >= WindowMs) {
        windowClock.restart();
        sentInWindow = 0;
    }
    if (sentInWindow >= perWindow)
        return false;
    ++sentInWindow;
    return true;
}

void LogPump::drain()
{
    for (;;) {
        Entry entry;
        quint64 skipped = 0;
        {
            const std::lock_guard<std::mutex> guard(lock);
            if (waiting.empty() && leftOut == 0) {
                drainScheduled = false;
                return;
            }
            if (!takeToken()) {
                // Scheduled still: the timer drains the rest.
                drainTimer.start(qMax<qint64>(1, WindowMs - windowClock.elapsed()));
                return;
            }
            // The dropped lines were older than those waiting, so their count goes out first, and
            // takes a token like a line.
            skipped = std::exchange(leftOut, 0);
            if (skipped == 0) {
                entry = std::move(waiting.front());
                waiting.pop_front();
            }
        }
        if (skipped > 0)
            emit line(options.leftOutText.arg(skipped), 0);
        else
            emitEntry(entry);
    }
}

void LogPump::emitEntry(const Entry& entry)
{
    emit line(repeatedLineText(entry.text, entry.repeats), entry.level);
}
