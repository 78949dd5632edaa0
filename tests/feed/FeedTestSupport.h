#pragma once

// Records built by hand, a record source that publishes them on request,
// and a feed that reads one of the committed memory recordings.

#include "feed/RecordSource.h"
#include "feed/TelemetryFeed.h"
#include "simlink/SimulatorLink.h"
#include "tests/support/Fixtures.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace feedtest {

inline simlink::VarInfo variable(const char* name, simlink::VarType type, int offset, int count,
                                 const char* unit = "", const char* desc = "")
{
    simlink::VarInfo var;
    var.type = type;
    var.offset = offset;
    var.count = count;
    std::strncpy(var.name, name, simlink::kVarNameSize);
    var.unit = unit;
    var.desc = desc;
    return var;
}

// A sample of two variables: Speed (float at 0) and Gear (int at 4).
struct TwoVariables
{
    std::shared_ptr<const simlink::Layout> layout;
    TwoVariables()
    {
        auto l = std::make_shared<simlink::Layout>();
        l->header.tickRate = 60;
        l->vars = {variable("Speed", simlink::VarType::Float, 0, 1, "m/s", "Speed"),
                   variable("Gear", simlink::VarType::Int, 4, 1, "", "Gear")};
        layout = l;
    }

    std::shared_ptr<const FeedRecord> record(std::uint64_t version, std::int32_t tick, float speed,
                                             std::int32_t gear, bool live = true) const
    {
        auto r = std::make_shared<FeedRecord>();
        r->version = version;
        r->linkOpen = true;
        r->live = live;
        r->tick = tick;
        r->tickRate = 60;
        r->layout = layout;
        r->sample.resize(8);
        std::memcpy(r->sample.data(), &speed, 4);
        std::memcpy(r->sample.data() + 4, &gear, 4);
        r->sessionUpdate = 7;
        return r;
    }
};

// Publishes the records a test gives it, to listeners as the feed does.
class ManualFeed final : public RecordSource
{
public:
    std::shared_ptr<const FeedRecord> latest() const override { return slot.latest(); }
    int addListener(Listener listener) const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        listeners.emplace_back(++lastId, std::move(listener));
        return lastId;
    }
    int addListenerWhile(Listener listener, const std::atomic<bool>& wanted) const override
    {
        const int id = addListener(std::move(listener));
        std::lock_guard<std::mutex> lock(mutex);
        flags.emplace_back(id, &wanted);
        return id;
    }
    void removeListener(int id) const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto byId = [id](const auto& entry) { return entry.first == id; };
        listeners.erase(std::remove_if(listeners.begin(), listeners.end(), byId), listeners.end());
        flags.erase(std::remove_if(flags.begin(), flags.end(), byId), flags.end());
    }
    void wantedChanged() const override { ++changesTold; }
    // As the feed judges it: a plain listener, or a listener's flag set.
    bool everyRecordWanted() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return listeners.size() > flags.size() ||
               std::any_of(flags.begin(), flags.end(), [](const auto& f) { return f.second->load(); });
    }
    int wantedChangesTold() const { return changesTold; }
    void publish(std::shared_ptr<const FeedRecord> record)
    {
        slot.store(std::move(record));
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& listener : listeners)
            listener.second();
    }
    int listenerCount() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(listeners.size());
    }

private:
    RecordSlot slot;
    mutable std::mutex mutex;
    mutable std::vector<std::pair<int, Listener>> listeners;
    mutable std::vector<std::pair<int, const std::atomic<bool>*>> flags;
    mutable int lastId = 0;
    mutable std::atomic<int> changesTold{0};
};

// The real feed thread reading a recording of the simulator's memory, put
// where the Linux link looks for it.
struct RecordingFeed
{
    QTemporaryDir dir;
    std::unique_ptr<SimulatorLink> link;
    std::unique_ptr<TelemetryFeed> feed;

    // True once the feed published a sample of the recording.
    bool start(const QString& recording)
    {
        if (!QFile::copy(testsupport::fixturesFolder() + '/' + recording,
                         dir.filePath(QStringLiteral("IRSDKMemMapFileName"))))
            return false;
        link = std::make_unique<SimulatorLink>(QFile::encodeName(dir.path()).toStdString());
        feed = std::make_unique<TelemetryFeed>(*link);
        feed->start();
        QElapsedTimer clock;
        clock.start();
        while (!feed->latest()->live && clock.elapsed() < 10000)
            QTest::qWait(5);
        return feed->latest()->live;
    }
};

} // namespace feedtest
