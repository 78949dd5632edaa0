#pragma once

// A feed the test publishes by hand: a small layout (Speed, Gear, RPM, Lap,
// a CarIdx array and, when asked, a big array) and its own session text.
// Listeners run in the thread that calls publish(), as the feed's do.

#include "tests/feed/FeedTestSupport.h"

#include <cstring>

namespace webtest {

class FakeFeed
{
public:
    static constexpr int CarCount = 4;

    explicit FakeFeed(int bigArrayCount = 0)
    {
        auto layout = std::make_shared<simlink::Layout>();
        int offset = 0;
        auto add = [&](const char* name, simlink::VarType type, int count, const char* unit) {
            layout->vars.push_back(feedtest::variable(name, type, offset, count, unit, name));
            offset += count * static_cast<int>(layout->vars.back().entrySize());
        };
        add("Speed", simlink::VarType::Float, 1, "m/s");
        add("Gear", simlink::VarType::Int, 1, "");
        add("RPM", simlink::VarType::Float, 1, "revs/min");
        add("Lap", simlink::VarType::Int, 1, "");
        add("CarIdxLap", simlink::VarType::Int, CarCount, "");
        if (bigArrayCount > 0)
            add("Big", simlink::VarType::Float, bigArrayCount, "");
        layout->header.tickRate = 60;
        layout->header.bufLen = offset;
        layout->header.numVars = static_cast<int>(layout->vars.size());
        this->layout = layout;
        sampleBytes = static_cast<std::size_t>(offset);
        session = std::make_shared<const std::string>(
            "---\nWeekendInfo:\n TrackName: testring\nDriverInfo:\n DriverCarSLShiftRPM: "
            "7200.000\n...\n");
    }

    // What the dashboard reads.
    const RecordSource* source() const { return &feed; }

    // A live sample at the tick with Speed = tick / 2, Gear = tick % 7,
    // RPM = 1000 + tick, Lap = tick / 100.
    void publish(std::int32_t tick, bool live = true)
    {
        auto record = std::make_shared<FeedRecord>();
        record->version = ++version;
        record->linkOpen = true;
        record->live = live;
        record->tick = tick;
        record->tickRate = 60;
        record->layout = layout;
        record->sample.assign(sampleBytes, 0);
        put(*record, 0, float(tick) / 2);
        put(*record, 1, std::int32_t(tick % 7));
        put(*record, 2, float(1000 + tick));
        put(*record, 3, std::int32_t(tick / 100));
        for (int car = 0; car < CarCount; ++car)
            putAt(*record, 4, car, std::int32_t(tick / 100 + car));
        record->sessionText = session;
        record->sessionUpdate = 1;
        record->published = FeedRecord::Clock::now();
        feed.publish(std::move(record));
    }

private:
    template <typename T> void putAt(FeedRecord& record, int var, int index, T value)
    {
        const auto& info = layout->vars[static_cast<std::size_t>(var)];
        std::memcpy(record.sample.data() + info.offset + index * sizeof(T), &value, sizeof(T));
    }
    template <typename T> void put(FeedRecord& record, int var, T value)
    {
        putAt(record, var, 0, value);
    }

    std::shared_ptr<const simlink::Layout> layout;
    std::shared_ptr<const std::string> session;
    std::size_t sampleBytes = 0;
    std::uint64_t version = 0;
    feedtest::ManualFeed feed;
};

} // namespace webtest
