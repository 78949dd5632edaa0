#pragma once

#include "feed/FeedRecord.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

// Where readers take the newest record from, in any thread.
class RecordSource
{
public:
    using Listener = std::function<void()>;

    virtual ~RecordSource() = default;
    virtual std::shared_ptr<const FeedRecord> latest() const = 0;

    // Changes whenever latest() may return another record, so that a reader
    // can keep its copy until then (RecordCache). A source that cannot tell
    // says Unknown, and its readers ask latest() every time.
    static constexpr std::uint64_t Unknown = ~std::uint64_t{0};
    virtual std::uint64_t stores() const { return Unknown; }

    // A listener is called in the publishing thread after each new record;
    // it must only hand the news on (post an event), never wait. Once
    // removeListener() returned, the listener is not running and is not
    // called again. A source that never publishes on its own keeps none.
    virtual int addListener(Listener) const { return 0; }
    virtual void removeListener(int) const {}

    // A listener that needs every record only at times (while a client is
    // subscribed) says so through `wanted`, which it sets while it does and
    // which must outlive the listener; after each change it calls
    // wantedChanged(), so that the source looks again at once. While no
    // listener wants every record, a source may publish fewer, but at least
    // RestingRecordsPerSecond while the simulator publishes that many, each
    // a whole number of ticks (tickRate / RestingRecordsPerSecond) apart:
    // a reader that needs no more, or a rate that divides it, need not ask
    // for every record. A plain listener wants every record, as does this
    // one with a source that cannot tell.
    static constexpr int RestingRecordsPerSecond = 10;
    // The ticks between two resting records of this simulator.
    static std::int32_t ticksPerRestingRecord(const FeedRecord& record)
    {
        return std::max<std::int32_t>(1, record.ticksPerSecond() / RestingRecordsPerSecond);
    }
    virtual int addListenerWhile(Listener listener, const std::atomic<bool>& wanted) const
    {
        (void)wanted;
        return addListener(std::move(listener));
    }
    virtual void wantedChanged() const {}
};

// One record swapped atomically: writers replace it whole, readers take it
// by pointer, and neither holds a lock while it works with the record.
class RecordSlot final : public RecordSource
{
public:
    std::shared_ptr<const FeedRecord> latest() const override;
    std::uint64_t stores() const override;
    void store(std::shared_ptr<const FeedRecord> next);

private:
    std::shared_ptr<const FeedRecord> record = FeedRecord::initial();
    std::atomic<std::uint64_t> storeCount{0};
};

// One reader's copy of a source's newest record, taken again only after the
// source stored another: the atomic swap of a shared pointer takes a lock,
// and readers in many threads asking for it on every request queue on it.
// For one thread; the copy it hands out stays valid until the next call.
class RecordCache
{
public:
    explicit RecordCache(const RecordSource* source) : source(source) {}

    const std::shared_ptr<const FeedRecord>& latest();

private:
    const RecordSource* source;
    std::shared_ptr<const FeedRecord> copy;
    std::uint64_t copiedAt = RecordSource::Unknown;
};
