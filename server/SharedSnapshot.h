#pragma once

#include "feed/RecordSource.h"
#include "simlink/SimSnapshot.h"

// The server's copy of the simulator values. The GUI thread replaces the
// whole record while connection threads read it; the record is swapped
// atomically, so a reader always sees one record as it was assigned and
// nobody holds a lock while serialising it.
class SharedSnapshot final : public RecordSource
{
public:
    void assign(const SimSnapshot& snapshot);
    SimSnapshot copy() const;

    std::shared_ptr<const FeedRecord> latest() const override;
    std::uint64_t stores() const override { return slot.stores(); }

private:
    RecordSlot slot;
};
