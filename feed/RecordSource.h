#pragma once

#include "feed/FeedRecord.h"

#include <functional>
#include <memory>

// Where readers take the newest record from, in any thread.
class RecordSource
{
public:
    using Listener = std::function<void()>;

    virtual ~RecordSource() = default;
    virtual std::shared_ptr<const FeedRecord> latest() const = 0;

    // A listener is called in the publishing thread after each new record;
    // it must only hand the news on (post an event), never wait. Once
    // removeListener() returned, the listener is not running and is not
    // called again. A source that never publishes on its own keeps none.
    virtual int addListener(Listener) const { return 0; }
    virtual void removeListener(int) const {}
};

// One record swapped atomically: writers replace it whole, readers take it
// by pointer, and neither holds a lock while it works with the record.
class RecordSlot final : public RecordSource
{
public:
    std::shared_ptr<const FeedRecord> latest() const override;
    void store(std::shared_ptr<const FeedRecord> next);

private:
    std::shared_ptr<const FeedRecord> record = FeedRecord::initial();
};
