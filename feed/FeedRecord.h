#pragma once

#include "feed/SimSnapshot.h"
#include "simlink/TelemetryLayout.h"

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One look at the simulator as the feed thread published it. Never changed
// once published: readers in any thread share it by pointer and hold no lock
// while they serialise from it. Parts that did not change between two
// records (layout, session text) are shared by the records.
struct FeedRecord
{
    using Clock = std::chrono::steady_clock;

    // Counts the records of one feed; 0 only for the record before any data.
    std::uint64_t version = 0;
    // The feed has the simulator's memory open.
    bool linkOpen = false;
    // Holds a sample of a connected simulator; false once it is gone (the
    // values of its last sample are kept).
    bool live = false;

    std::int32_t tick = 0;
    std::int32_t tickRate = 0;
    // The simulator's ticks a second; 60 where it did not say.
    std::int32_t ticksPerSecond() const { return tickRate > 0 ? tickRate : 60; }
    std::shared_ptr<const simlink::Layout> layout;  // never null
    std::vector<std::uint8_t> sample;               // the whole sample buffer
    std::shared_ptr<const std::string> sessionText; // never null; raw bytes
    std::int32_t sessionUpdate = 0;
    Clock::time_point published;

    // The 24 telemetry values and the session values that 207 and 208 carry.
    SimSnapshot snapshot;

    FeedRecord();
    FeedRecord(const FeedRecord&) = delete;
    FeedRecord& operator=(const FeedRecord&) = delete;

    simlink::ByteView sampleView() const { return {sample.data(), sample.size()}; }

    // The 207 and 208 reply texts (UTF-8), serialised the first time one is
    // asked for; every later caller gets the same bytes.
    const QByteArray& telemetryText() const;
    const QByteArray& sessionInfoText() const;

    // The record before any data: default values, no layout, no text.
    static std::shared_ptr<const FeedRecord> initial();

private:
    mutable std::once_flag telemetryOnce;
    mutable std::once_flag sessionInfoOnce;
    mutable QByteArray telemetry;
    mutable QByteArray sessionInfo;
};
