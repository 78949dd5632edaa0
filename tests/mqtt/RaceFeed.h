#pragma once

// A feed the test publishes by hand with what the bridge reads: the player's
// lap, lap times, pit road, position and the session's flag, fuel and type.

#include "tests/feed/FeedTestSupport.h"

#include <cstring>

namespace mqtttest {

struct CarValues
{
    float speed = 40.0f;
    int gear = 3;
    int lapsCompleted = 2;
    float lastLap = 92.5f;
    bool onPitRoad = false;
    int position = 4;
    unsigned flags = 0x4; // green
    float fuel = 30.0f;
    int sessionNum = 1;
    QString sessionType = QStringLiteral("Race");
    bool live = true;
};

// Its records are a tenth of a second of the simulator's ticks apart unless
// told, as the feed publishes them while nobody wants every sample, so the
// race model takes each (it takes no more than that unless a reader of its
// own wants every record).
class RaceFeed
{
public:
    static constexpr int TickRate = 60;
    static constexpr int TicksApart = TickRate / RecordSource::RestingRecordsPerSecond;

    explicit RaceFeed(int ticksApart = TicksApart) : ticksApart(ticksApart)
    {
        auto l = std::make_shared<simlink::Layout>();
        int offset = 0;
        auto add = [&](const char* name, simlink::VarType type) {
            l->vars.push_back(feedtest::variable(name, type, offset, 1, "", name));
            offset += 4;
        };
        add("Speed", simlink::VarType::Float);
        add("Gear", simlink::VarType::Int);
        add("LapCompleted", simlink::VarType::Int);
        add("Lap", simlink::VarType::Int);
        add("LapLastLapTime", simlink::VarType::Float);
        add("OnPitRoad", simlink::VarType::Int);
        add("PlayerCarPosition", simlink::VarType::Int);
        add("SessionFlags", simlink::VarType::BitField);
        add("FuelLevel", simlink::VarType::Float);
        l->header.tickRate = TickRate;
        l->header.bufLen = offset;
        l->header.numVars = int(l->vars.size());
        layout = l;
        bytes = std::size_t(offset);
    }

    const RecordSource* source() const { return &feed; }

    void publish(const CarValues& v)
    {
        auto r = std::make_shared<FeedRecord>();
        r->version = ++version;
        r->linkOpen = true;
        r->live = v.live;
        r->tick = int(version) * ticksApart;
        r->tickRate = TickRate;
        r->layout = layout;
        r->sample.assign(bytes, 0);
        const std::int32_t ints[] = {0, v.gear, v.lapsCompleted, v.lapsCompleted + 1, 0,
                                     v.onPitRoad ? 1 : 0, v.position, std::int32_t(v.flags), 0};
        for (int i = 0; i < 9; ++i)
            std::memcpy(r->sample.data() + 4 * i, &ints[i], 4);
        std::memcpy(r->sample.data() + 0, &v.speed, 4);
        std::memcpy(r->sample.data() + 16, &v.lastLap, 4);
        std::memcpy(r->sample.data() + 32, &v.fuel, 4);
        r->snapshot.SessionFlags = std::int32_t(v.flags);
        r->snapshot.FuelLevel = v.fuel;
        r->snapshot.SessionNum = v.sessionNum;
        r->snapshot.SessionInfo.SessionNum = v.sessionNum;
        r->snapshot.SessionInfo.SessionType = v.sessionType;
        r->snapshot.WeekendInfo.TrackName = QStringLiteral("testring");
        r->snapshot.PlayerCarPosition = v.position;
        r->published = FeedRecord::Clock::now();
        feed.publish(std::move(r));
    }

private:
    const int ticksApart;
    std::shared_ptr<const simlink::Layout> layout;
    std::size_t bytes = 0;
    std::uint64_t version = 0;
    feedtest::ManualFeed feed;
};

} // namespace mqtttest
