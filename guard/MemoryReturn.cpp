#include "guard/MemoryReturn.h"

#include "platform/FreeMemory.h"

#include <QElapsedTimer>
#include <QThread>

MemoryReturn::MemoryReturn(QObject* parent, int delayMs) : QObject(parent)
{
    due.setSingleShot(true);
    due.setInterval(delayMs);
    connect(&due, &QTimer::timeout, this, &MemoryReturn::returnNow);
}

void MemoryReturn::connectionEnded()
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Not restarted while due: a stream of ends must not put it off for good.
    if (!due.isActive())
        due.start();
}

void MemoryReturn::returnNow()
{
    QElapsedTimer took;
    took.start();
    platform::returnFreeMemory();
    emit returned(took.nsecsElapsed() / 1000);
}
