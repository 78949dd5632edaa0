#pragma once

#include "race/RaceRecord.h"

#include <memory>

// Where readers take the newest race record from, in any thread.
class RaceSource
{
public:
    virtual ~RaceSource() = default;
    // Never null: before any sample, a record with state "never".
    virtual std::shared_ptr<const race::RaceRecord> latestRace() const = 0;
};
