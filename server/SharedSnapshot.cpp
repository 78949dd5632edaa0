#include "SharedSnapshot.h"

#include <QMutexLocker>

void SharedSnapshot::assign(const SimSnapshot& snapshot)
{
    QMutexLocker lock(&mutex);
    record = snapshot;
}

SimSnapshot SharedSnapshot::copy() const
{
    QMutexLocker lock(&mutex);
    return record;
}
