/*
 * Answers each dispatcher call at once and keeps no state: nothing is registered, waited for or
 * woken, and asking for a timer or socket notifier only logs a warning.
 */
#include "server/NoEventDispatcher.h"

#include "protocol/ServerLog.h"

bool NoEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags)
{
    // Returns even when the flags ask to wait for events, so an event loop run here would spin
    // instead of sleeping.
    return false;
}

bool NoEventDispatcher::hasPendingEvents()
{
    return false;
}

void NoEventDispatcher::registerSocketNotifier(QSocketNotifier*)
{
    qCWarning(vantorServer) << "A socket notifier in a thread without an event loop is never served";
}

void NoEventDispatcher::unregisterSocketNotifier(QSocketNotifier*) {}

void NoEventDispatcher::registerTimer(int, int, Qt::TimerType, QObject*)
{
    qCWarning(vantorServer) << "A timer in a thread without an event loop never fires";
}

bool NoEventDispatcher::unregisterTimer(int)
{
    return false;
}

bool NoEventDispatcher::unregisterTimers(QObject*)
{
    return false;
}

QList<QAbstractEventDispatcher::TimerInfo> NoEventDispatcher::registeredTimers(QObject*) const
{
    return {};
}

int NoEventDispatcher::remainingTime(int)
{
    return -1;
}

#ifdef Q_OS_WIN
bool NoEventDispatcher::registerEventNotifier(QWinEventNotifier*)
{
    // False tells the caller that the notifier was not registered.
    return false;
}

void NoEventDispatcher::unregisterEventNotifier(QWinEventNotifier*) {}
#endif

// processEvents() never blocks, so there is no wait to end.
void NoEventDispatcher::wakeUp() {}

void NoEventDispatcher::interrupt() {}

void NoEventDispatcher::flush() {}
