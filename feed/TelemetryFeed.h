#pragma once

#include "feed/ListenerFanOut.h"
#include "feed/RecordSource.h"
#include "feed/TelemetrySample.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

class SimulatorLink;

// The one reader of the simulator: a thread of its own opens the link, waits
// for each new sample (on Windows the data-ready event, elsewhere the link's
// tick polling) and publishes an immutable record of it. Nobody else calls
// the link's reading side, so no other thread ever waits on the simulator.
//
// It reads every sample while a listener wants every record; otherwise it
// rests between samples and publishes ten a second, which is what the
// window, the race model and a client's requests need, at a sixth of the
// wake-ups (each one a round trip to the system under Wine).
//
// latest() may be called from any thread; published() is emitted in the
// feed thread after each new record (connect with a queued connection, or a
// direct one that only posts).
class TelemetryFeed : public QObject, public RecordSource
{
    Q_OBJECT

public:
    explicit TelemetryFeed(SimulatorLink& link, QObject* parent = nullptr);
    ~TelemetryFeed() override; // stops the thread

    void start();
    // Ends the thread, which closes the link as its last act. Safe to call
    // more than once, also before start().
    void stop();

    std::shared_ptr<const FeedRecord> latest() const override;
    std::uint64_t stores() const override { return slot.stores(); }
    int addListener(Listener listener) const override;
    void removeListener(int id) const override;
    int addListenerWhile(Listener listener, const std::atomic<bool>& wanted) const override;
    void wantedChanged() const override;

signals:
    void published();

private:
    void run();
    void publishSample();
    void publishState(bool open, bool live);
    void publish(std::shared_ptr<FeedRecord> next);
    bool sleepUnlessStopped(std::chrono::milliseconds time);
    bool everyRecordWanted() const;
    bool restUnlessWanted(); // true when it rested the whole time
    // After a rest: the link's new sample is one to wait past if the next
    // one comes, less than a tenth of a second of ticks after the last record.
    bool passedOverAfterRest() const;

    SimulatorLink& link;
    RecordSlot slot;
    std::thread thread;
    std::atomic<bool> stopping{false};
    mutable std::mutex sleepMutex;
    mutable std::condition_variable sleepWake;
    mutable bool wantedPoked = false; // under sleepMutex: look at the flags again
    mutable std::mutex listenerMutex;
    mutable ListenerFanOut::Listeners listeners;
    // The flags of the listeners added with addListenerWhile(); the others
    // want every record.
    mutable std::vector<std::pair<int, const std::atomic<bool>*>> wantedFlags;
    mutable int nextListener = 1;
    ListenerFanOut fanOut{ListenerFanOut::helpersForThisMachine()};

    // Feed thread only.
    std::shared_ptr<const FeedRecord> last = FeedRecord::initial();
    bool haveSessionKey = false;
    std::int32_t sessionKeyUpdate = 0;
    std::int32_t sessionKeyNum = 0;
    bool haveVariablesVersion = false;
    std::uint64_t variablesVersion = 0; // the link's, when last->layout was taken
    // The snapshot's variables in last->layout, found again when it changes.
    std::optional<TelemetrySample> telemetry;
    std::shared_ptr<const simlink::Layout> telemetryLayout; // the one telemetry reads
};
