#pragma once

// What a server or dashboard under test is served from: records published by
// hand from snapshots, and a settings store's documents folder and input
// rule, read as the window's services read them.

#include "app/AppSettings.h"
#include "feed/RecordSource.h"
#include "protocol/InputGate.h"
#include "protocol/RequestCore.h"

#include <memory>

namespace testsupport {

// Serves the snapshots given to it, each as a new live record.
class SnapshotSource final : public RecordSource
{
public:
    void publish(const SimSnapshot& snapshot)
    {
        auto record = std::make_shared<FeedRecord>();
        record->version = ++version;
        record->linkOpen = true;
        record->live = true;
        record->snapshot = snapshot;
        slot.store(std::move(record));
    }
    std::shared_ptr<const FeedRecord> latest() const override { return slot.latest(); }
    std::uint64_t stores() const override { return slot.stores(); }

private:
    RecordSlot slot;
    std::uint64_t version = 0;
};

class StoreSources
{
public:
    // records: null for a SnapshotSource of its own.
    explicit StoreSources(AppSettings& store, const RecordSource* records = nullptr)
        : store(store), records(records ? records : &snapshots),
          gate([&store] { return store.inputFrom(); })
    {
    }

    RequestSources sources()
    {
        AppSettings* settings = &store;
        return RequestSources{records, [settings] { return settings->iracingDocument(); }, &gate};
    }

    AppSettings& store;
    SnapshotSource snapshots;
    const RecordSource* records;
    InputGate gate;
};

} // namespace testsupport
