#pragma once

#include "SimSnapshot.h"

#include <QMutex>

// The server's copy of the simulator values. The GUI thread replaces the
// whole record while connection threads read it; each side holds the lock
// only for the copy, so a reader always sees one record as it was assigned.
class SharedSnapshot
{
public:
    void assign(const SimSnapshot& snapshot);
    SimSnapshot copy() const;

private:
    mutable QMutex mutex;
    SimSnapshot record;
};
