#pragma once

#include <QAbstractEventDispatcher>

// The event dispatcher of a thread that never runs an event loop (the
// connection threads): it holds no descriptors, pipes or windows, where
// Qt's own would take a wake-up pipe or eventfd per thread (a hidden window
// on Windows) that such a thread never uses. Timers and socket notifiers
// cannot work here; asking for one is a programming error and is traced.
class NoEventDispatcher : public QAbstractEventDispatcher
{
    Q_OBJECT

public:
    using QAbstractEventDispatcher::QAbstractEventDispatcher;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    bool hasPendingEvents() override;
    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;
    void registerTimer(int timerId, int interval, Qt::TimerType timerType,
                       QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;
#ifdef Q_OS_WIN
    bool registerEventNotifier(QWinEventNotifier* notifier) override;
    void unregisterEventNotifier(QWinEventNotifier* notifier) override;
#endif
    void wakeUp() override;
    void interrupt() override;
    void flush() override;
};
