#pragma once

#include "simlink/SimSnapshot.h"

#include <mutex>

// The server's copy of the simulator values. The GUI thread replaces the
// whole record while connection threads read it; each side holds the lock
// only for the copy, so a reader always sees one record as it was assigned.
class SharedSnapshot
{
public:
    void assign(const SimSnapshot& snapshot);
    SimSnapshot copy() const;

private:
    // A standard mutex rather than QMutex: its hand-over between threads is
    // visible to ThreadSanitizer, which cannot see inside Qt's own locking.
    mutable std::mutex mutex;
    SimSnapshot record;
};
