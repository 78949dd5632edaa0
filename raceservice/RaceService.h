#pragma once

#include "feed/RecordSource.h"
#include "race/RaceModel.h"
#include "raceservice/RaceSource.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Feeds the race model with each record the feed publishes, in a thread of
// its own, so the model never delays the feed thread: the feed's listener
// only wakes that thread. The session text is parsed in a second thread,
// only when the feed's text changes, so a long text never delays a sample;
// the model takes the newest parsed session with the next sample. A text
// that cannot be parsed keeps the last good session and logs one line.
// The model needs every sample only while a reader wants every record (a
// race subscriber); otherwise the feed's ten records a second are enough
// for it to see each crossing of the line, and it asks the feed for no more
// (and takes no more when another listener has the feed read every sample).
//
// latestRace() may be called from any thread.
class RaceService final : public RaceSource
{
public:
    using Log = std::function<void(const std::string& line)>;

    RaceService(const RecordSource& feed, race::RaceSettings settings, Log log = {});
    ~RaceService() override; // stops

    void start();
    void stop(); // safe to call more than once, also before start()

    // Taken by the model with the next sample; any thread.
    void setSettings(race::RaceSettings settings);

    std::shared_ptr<const race::RaceRecord> latestRace() const override;
    int addRaceListener(Listener listener) const override;
    void removeRaceListener(int id) const override;
    int addRaceListenerWhile(Listener listener, const std::atomic<bool>& wanted) const override;
    void wantedChanged() const override;

private:
    void runSamples();  // the sample thread
    void runSessions(); // the session thread
    void store(std::shared_ptr<const race::RaceRecord> next);
    std::shared_ptr<const race::SessionInfo> session() const;
    int addListenerEntry(Listener listener, const std::atomic<bool>* wanted) const;
    bool restingRecordDue(const FeedRecord& record); // under mutex

    const RecordSource& feed;
    Log log;
    int listener = 0;

    mutable std::mutex mutex; // guards everything below up to the threads
    std::condition_variable sampleWake, sessionWake;
    bool stopping = false;
    bool samplePending = false;
    std::shared_ptr<const std::string> textToParse;
    std::shared_ptr<const race::RaceRecord> newest;
    std::shared_ptr<const race::SessionInfo> parsed;
    bool passedOver = false;    // the newest record was passed over
    bool haveWokenTick = false; // the tick of the last record handed to the model
    std::int64_t wokenTick = 0;
    std::optional<race::RaceSettings> newSettings;

    // Held while the listeners run, so that removal waits for a call in progress.
    mutable std::mutex listenerMutex;
    mutable std::vector<std::pair<int, Listener>> listeners;
    // The flags of the listeners added with addRaceListenerWhile().
    mutable std::vector<std::pair<int, const std::atomic<bool>*>> wantedFlags;
    mutable int lastListener = 0;
    // Some listener wants every record: the feed's listener here wants
    // every sample then.
    mutable std::atomic<bool> everyRecordWanted{false};

    std::thread sampleThread, sessionThread;

    // Sample thread only.
    race::RaceModel model;
    std::uint64_t lastVersion = 0;
    std::shared_ptr<const std::string> lastText;
    bool seenLive = false;
};
