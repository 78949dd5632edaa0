#include "raceservice/RaceService.h"

#include "race/SessionParser.h"

#include <algorithm>

RaceService::RaceService(const RecordSource& feed, race::RaceSettings settings, Log log)
    : feed(feed), log(std::move(log)), newest(std::make_shared<race::RaceRecord>()), model(settings)
{
}

RaceService::~RaceService()
{
    stop();
}

void RaceService::start()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (sampleThread.joinable() || stopping)
            return;
        sampleThread = std::thread([this] { runSamples(); });
        sessionThread = std::thread([this] { runSessions(); });
        samplePending = true; // the record published before we listened
    }
    // Without our lock: the feed holds its own while it calls the listener,
    // which takes ours. The listener runs in the feed thread and only wakes
    // the sample thread.
    listener = feed.addListenerWhile(
        [this] {
            const std::shared_ptr<const FeedRecord> record = feed.latest();
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (!everyRecordWanted.load() && record && !restingRecordDue(*record)) {
                    // The first record passed over since the last one taken
                    // has the sample thread watch for it (see runSamples).
                    if (passedOver)
                        return;
                    passedOver = true;
                } else {
                    passedOver = false;
                    samplePending = true;
                }
            }
            sampleWake.notify_one();
        },
        everyRecordWanted);
}

namespace {
// How long a record passed over waits for a later one: longer than a
// resting feed's records are apart.
constexpr std::chrono::milliseconds PassedOverWait{3 * 1000 / RecordSource::RestingRecordsPerSecond / 2};
} // namespace

bool RaceService::restingRecordDue(const FeedRecord& record)
{
    // While no reader wants every record, the model takes no more than a
    // resting feed gives, also when another listener makes the feed read
    // every sample: a state change, a restart, or a tenth of a second on.
    const bool due = !record.live || !haveWokenTick || record.tick < wokenTick ||
                     record.tick - wokenTick >= RecordSource::ticksPerRestingRecord(record);
    if (due) {
        haveWokenTick = record.live;
        wokenTick = record.tick;
    }
    return due;
}

void RaceService::stop()
{
    if (listener != 0)
        feed.removeListener(listener);
    listener = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    sampleWake.notify_all();
    sessionWake.notify_all();
    if (sampleThread.joinable())
        sampleThread.join();
    if (sessionThread.joinable())
        sessionThread.join();
}

void RaceService::setSettings(race::RaceSettings settings)
{
    std::lock_guard<std::mutex> lock(mutex);
    newSettings = settings;
}

std::shared_ptr<const race::RaceRecord> RaceService::latestRace() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return newest;
}

int RaceService::addRaceListener(Listener listener) const
{
    return addListenerEntry(std::move(listener), nullptr);
}

int RaceService::addRaceListenerWhile(Listener listener, const std::atomic<bool>& wanted) const
{
    return addListenerEntry(std::move(listener), &wanted);
}

int RaceService::addListenerEntry(Listener listener, const std::atomic<bool>* wanted) const
{
    int id = 0;
    {
        std::lock_guard<std::mutex> lock(listenerMutex);
        id = ++lastListener;
        listeners.emplace_back(id, std::move(listener));
        if (wanted)
            wantedFlags.emplace_back(id, wanted);
    }
    wantedChanged();
    return id;
}

void RaceService::removeRaceListener(int id) const
{
    {
        std::lock_guard<std::mutex> lock(listenerMutex);
        const auto byId = [id](const auto& entry) { return entry.first == id; };
        listeners.erase(std::remove_if(listeners.begin(), listeners.end(), byId),
                        listeners.end());
        wantedFlags.erase(std::remove_if(wantedFlags.begin(), wantedFlags.end(), byId),
                          wantedFlags.end());
    }
    wantedChanged();
}

void RaceService::wantedChanged() const
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(listenerMutex);
        const bool wanted =
            listeners.size() > wantedFlags.size() || // a plain listener
            std::any_of(wantedFlags.begin(), wantedFlags.end(), [](const auto& entry) {
                return entry.second->load(std::memory_order_relaxed);
            });
        changed = everyRecordWanted.exchange(wanted) != wanted;
    }
    if (changed)
        feed.wantedChanged();
}

void RaceService::store(std::shared_ptr<const race::RaceRecord> next)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        newest = std::move(next);
    }
    std::lock_guard<std::mutex> lock(listenerMutex);
    for (const auto& listener : listeners)
        listener.second();
}

std::shared_ptr<const race::SessionInfo> RaceService::session() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return parsed;
}

void RaceService::runSamples()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            const auto ready = [this] { return stopping || samplePending; };
            sampleWake.wait(lock, [this, &ready] { return ready() || passedOver; });
            // A record passed over is taken after all once no later one came
            // for a while (the simulator paused, or its last sample before
            // it went), so the race record never stays behind for good.
            if (!ready() && !sampleWake.wait_for(lock, PassedOverWait, ready))
                passedOver = false;
            if (stopping)
                return;
            samplePending = false;
            if (newSettings) {
                model.setSettings(*newSettings);
                newSettings.reset();
            }
        }
        const std::shared_ptr<const FeedRecord> record = feed.latest();
        if (!record || record->version == lastVersion)
            continue;
        lastVersion = record->version;
        if (record->sessionText != lastText) {
            lastText = record->sessionText;
            {
                std::lock_guard<std::mutex> lock(mutex);
                textToParse = lastText;
            }
            sessionWake.notify_one();
        }
        seenLive = seenLive || record->live;
        race::RaceInput in;
        in.state = record->live ? race::SimState::Running
                   : seenLive   ? race::SimState::Gone
                                : race::SimState::Never;
        in.tick = record->tick;
        if (record->live || seenLive) {
            in.layout = record->layout;
            in.sample = {record->sample.data(), record->sample.size()};
        }
        in.session = session();
        store(model.update(in));
    }
}

void RaceService::runSessions()
{
    std::shared_ptr<const std::string> done;
    for (;;) {
        std::shared_ptr<const std::string> text;
        {
            std::unique_lock<std::mutex> lock(mutex);
            sessionWake.wait(lock, [&] { return stopping || textToParse != done; });
            if (stopping)
                return;
            text = textToParse;
        }
        done = text;
        if (!text || text->empty())
            continue;
        std::string why;
        std::shared_ptr<const race::SessionInfo> info = race::parseSessionInfo(*text, &why);
        if (!info) {
            if (log)
                log("(Race) - Session text not read, keeping the last one: " + why);
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex);
        parsed = std::move(info);
    }
}
