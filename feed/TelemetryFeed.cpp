#include "feed/TelemetryFeed.h"

#include "feed/SessionGroups.h"
#include "simlink/SimulatorLink.h"

#include <algorithm>
#include <utility>

namespace {
// One wait for a sample; a stop request is seen within it.
constexpr int SampleWaitMs = 100;
// How often a link that cannot be opened is tried again.
constexpr std::chrono::milliseconds OpenRetry{250};
// The rest after a sample while no listener wants every record: ten
// records a second, as often as the window's sampler looks. It ends half a
// tick before the sample a tenth of a second on, which is then waited for
// (the sample before it, found there at once, is passed over unless the
// awaited one fails to come): a rest of the whole tenth would find that
// sample already there, a little older each time.
constexpr std::chrono::milliseconds IdleRest{1000 / RecordSource::RestingRecordsPerSecond};

std::chrono::microseconds restAfter(const FeedRecord& record)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(IdleRest) -
           std::chrono::microseconds(500000 / record.ticksPerSecond());
}

bool sameVariable(const simlink::VarInfo& a, const simlink::VarInfo& b)
{
    return a.type == b.type && a.offset == b.offset && a.count == b.count &&
           a.countAsTime == b.countAsTime && std::string_view(a.name) == b.name &&
           a.desc == b.desc && a.unit == b.unit;
}

bool sameVariables(const simlink::Layout& a, const simlink::Layout& b)
{
    if (a.vars.size() != b.vars.size())
        return false;
    for (std::size_t i = 0; i < a.vars.size(); ++i) {
        if (!sameVariable(a.vars[i], b.vars[i]))
            return false;
    }
    return true;
}

// Everything a record holds apart from its version, flags and time.
void carryOver(const FeedRecord& from, FeedRecord& to)
{
    to.tick = from.tick;
    to.tickRate = from.tickRate;
    to.layout = from.layout;
    to.sample = from.sample;
    to.sessionText = from.sessionText;
    to.sessionUpdate = from.sessionUpdate;
    to.snapshot = from.snapshot;
}
} // namespace

TelemetryFeed::TelemetryFeed(SimulatorLink& link, QObject* parent) : QObject(parent), link(link) {}

TelemetryFeed::~TelemetryFeed()
{
    stop();
}

void TelemetryFeed::start()
{
    if (thread.joinable() || stopping)
        return;
    thread = std::thread([this] { run(); });
}

void TelemetryFeed::stop()
{
    {
        std::lock_guard<std::mutex> lock(sleepMutex);
        stopping = true;
    }
    sleepWake.notify_all();
    if (thread.joinable())
        thread.join();
}

std::shared_ptr<const FeedRecord> TelemetryFeed::latest() const
{
    return slot.latest();
}

int TelemetryFeed::addListener(Listener listener) const
{
    std::lock_guard<std::mutex> lock(listenerMutex);
    const int id = nextListener++;
    listeners.emplace_back(id, std::move(listener));
    return id;
}

int TelemetryFeed::addListenerWhile(Listener listener, const std::atomic<bool>& wanted) const
{
    std::lock_guard<std::mutex> lock(listenerMutex);
    const int id = nextListener++;
    listeners.emplace_back(id, std::move(listener));
    wantedFlags.emplace_back(id, &wanted);
    return id;
}

void TelemetryFeed::removeListener(int id) const
{
    std::lock_guard<std::mutex> lock(listenerMutex);
    const auto byId = [id](const auto& entry) { return entry.first == id; };
    listeners.erase(std::remove_if(listeners.begin(), listeners.end(), byId), listeners.end());
    wantedFlags.erase(std::remove_if(wantedFlags.begin(), wantedFlags.end(), byId),
                      wantedFlags.end());
}

void TelemetryFeed::wantedChanged() const
{
    {
        std::lock_guard<std::mutex> lock(sleepMutex);
        wantedPoked = true;
    }
    sleepWake.notify_all();
}

bool TelemetryFeed::everyRecordWanted() const
{
    std::lock_guard<std::mutex> lock(listenerMutex);
    if (listeners.size() > wantedFlags.size())
        return true; // a plain listener
    return std::any_of(wantedFlags.begin(), wantedFlags.end(), [](const auto& entry) {
        return entry.second->load(std::memory_order_relaxed);
    });
}

bool TelemetryFeed::restUnlessWanted()
{
    std::unique_lock<std::mutex> lock(sleepMutex);
    bool rested = false;
    if (!wantedPoked) {
        lock.unlock();
        if (everyRecordWanted())
            return false;
        lock.lock();
        rested = !sleepWake.wait_for(lock, restAfter(*last),
                                     [this] { return stopping.load() || wantedPoked; });
    }
    wantedPoked = false;
    return rested;
}

bool TelemetryFeed::passedOverAfterRest() const
{
    const std::int32_t tick = link.sampleTick();
    // A lower tick is a restart: never passed over.
    return last->live && tick >= last->tick &&
           std::int64_t(tick) < std::int64_t(last->tick) + ticksPerRestingRecord(*last) && !everyRecordWanted();
}

bool TelemetryFeed::sleepUnlessStopped(std::chrono::milliseconds time)
{
    std::unique_lock<std::mutex> lock(sleepMutex);
    return !sleepWake.wait_for(lock, time, [this] { return stopping.load(); });
}

void TelemetryFeed::run()
{
    bool open = false;
    bool rested = false; // since the last record
    while (!stopping) {
        if (!open) {
            open = link.open();
            if (open != last->linkOpen)
                publishState(open, false);
            if (!open) {
                sleepUnlessStopped(OpenRetry);
                continue;
            }
        }
        const auto asked = FeedRecord::Clock::now();
        if (link.waitForSample(SampleWaitMs)) {
            // Once per rest, a sample already there when it ended may be one
            // to wait past.
            const bool foundAtOnce = FeedRecord::Clock::now() - asked < std::chrono::milliseconds(1);
            // The one awaited comes half a tick later; if none comes within
            // two ticks (the simulator paused), this one goes after all.
            if (std::exchange(rested, false) && foundAtOnce && passedOverAfterRest())
                link.waitForSample(2000 / last->ticksPerSecond() + 1);
            publishSample();
            rested = restUnlessWanted();
        } else if (last->live && !link.isConnected()) {
            // The simulator is gone: its last values stay, pushes stop, and
            // its session is read afresh when it is back.
            haveSessionKey = false;
            publishState(true, false);
        }
    }
    link.close();
}

void TelemetryFeed::publishSample()
{
    auto next = std::make_shared<FeedRecord>();
    next->linkOpen = true;
    next->live = true;

    // The link says when its variables were read afresh; only then are they
    // compared, so records keep sharing one layout while it stays the same.
    const simlink::Layout& layout = link.sampleLayout();
    const std::uint64_t version = link.variablesVersion();
    const bool unchanged = haveVariablesVersion && version == variablesVersion;
    next->layout = unchanged || sameVariables(*last->layout, layout)
                       ? last->layout
                       : std::make_shared<const simlink::Layout>(layout);
    haveVariablesVersion = true;
    variablesVersion = version;
    const simlink::ByteView bytes = link.sampleBytes();
    if (bytes.data != nullptr)
        next->sample.assign(bytes.data, bytes.data + bytes.size);
    next->tick = link.sampleTick();
    next->tickRate = layout.header.tickRate;

    // The snapshot's values come from the record's own layout and sample.
    next->snapshot = last->snapshot;
    if (telemetryLayout != next->layout) {
        telemetryLayout = next->layout;
        telemetry.emplace(*telemetryLayout);
    }
    telemetry->read(next->sampleView(), next->snapshot);

    next->sessionText = last->sessionText;
    next->sessionUpdate = last->sessionUpdate;
    const std::optional<SimulatorLink::SessionText> text = link.sessionText();
    if (text && (!haveSessionKey || text->update != last->sessionUpdate ||
                 text->text.size() != last->sessionText->size())) {
        next->sessionText = std::make_shared<const std::string>(text->text);
        next->sessionUpdate = text->update;
    }
    // The session values follow the text and the session number; a link
    // that offers no text is read on the first sample and on each change of
    // the session number.
    const std::int32_t update = text ? text->update : -1;
    if (!haveSessionKey || update != sessionKeyUpdate ||
        next->snapshot.SessionNum != sessionKeyNum) {
        readSessionGroups(*next->sessionText, next->snapshot);
        haveSessionKey = true;
        sessionKeyUpdate = update;
        sessionKeyNum = next->snapshot.SessionNum;
    }
    publish(std::move(next));
}

void TelemetryFeed::publishState(bool open, bool live)
{
    auto next = std::make_shared<FeedRecord>();
    carryOver(*last, *next);
    next->linkOpen = open;
    next->live = live;
    publish(std::move(next));
}

void TelemetryFeed::publish(std::shared_ptr<FeedRecord> next)
{
    next->version = last->version + 1;
    next->published = FeedRecord::Clock::now();
    last = next;
    slot.store(std::move(next));
    {
        // Listeners only post, or hand a message to a socket that takes it
        // at once; the lock makes removeListener() wait for a call in
        // progress.
        std::lock_guard<std::mutex> lock(listenerMutex);
        fanOut.callAll(listeners);
    }
    emit published();
}
