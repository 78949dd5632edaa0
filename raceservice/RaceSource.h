#pragma once

#include "race/RaceRecord.h"

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

// Where readers take the newest race record from, in any thread.
class RaceSource
{
public:
    using Listener = std::function<void()>;

    virtual ~RaceSource() = default;
    // Never null: before any sample, a record with state "never".
    virtual std::shared_ptr<const race::RaceRecord> latestRace() const = 0;

    // A listener is called in the publishing thread after each new record;
    // it must only hand the news on (post an event), never wait. Once
    // removeRaceListener() returned, the listener is not running and is not
    // called again. A source that never publishes on its own keeps none.
    virtual int addRaceListener(Listener) const { return 0; }
    virtual void removeRaceListener(int) const {}

    // As RecordSource::addListenerWhile(): a listener that needs every
    // record only while `wanted` is set, and says so after each change.
    virtual int addRaceListenerWhile(Listener listener, const std::atomic<bool>& wanted) const
    {
        (void)wanted;
        return addRaceListener(std::move(listener));
    }
    virtual void wantedChanged() const {}
};
