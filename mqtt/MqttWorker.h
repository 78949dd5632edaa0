#pragma once

#include "mqtt/MqttConfig.h"
#include "mqtt/MqttConnection.h"
#include "mqtt/MqttTopics.h"
#include "mqtt/RaceEvents.h"
#include "protocol/RequestCore.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

class RaceService;

// The bridge's work in its own thread (the one this object lives in). It
// follows the race model's records and the feed's: a race record that may
// hold an event (RaceEventTracker::mayDiffer) is queued for it, and it is
// woken by such a record, when the race record falls due by the clock, or
// when what the session message is made from changed. It then tells the
// events of the queued records and hands the messages to the connection,
// which never makes it wait. Telemetry is paced by the samples' ticks and
// written in the feed's thread, at the sample's wake-up: the connection
// publishes it from there when it is free (tryPublishNewest), and only
// otherwise is it handed to this thread, which is then woken for it. It asks the feed and the race
// model for every record only for rates their resting ten a second cannot
// keep (a telemetry rate of 60 Hz has the feed read every sample, but the
// race model still runs ten times a second). Without a race model of the
// program's (a bridge on the feed alone), it runs one of its own. Commands
// from the broker go through a request core of their own, as a TCP
// client's do.
class MqttWorker : public QObject, private CommandSink
{
    Q_OBJECT

public:
    MqttWorker(const MqttConfig& config, const QString& password, const RequestSources& sources,
               QObject* parent = nullptr);
    ~MqttWorker() override; // publishes "offline" and disconnects

    void start();
    MqttConnection::State state() const { return connection->state(); }
    std::size_t pendingEvents() const { return connection->pendingEvents(); }

    // Records kept for the events while the thread is busy; the oldest go first.
    static constexpr std::size_t RaceQueueBound = 120;

signals:
    void stateChanged(int state, const QString& line);
    void logLineRequested(const QString& text, int level);
    void chatMacroRequested(int index);
    void keyRequested(int key);
    void simulatorCommandRequested(int kind, int arg1, int arg2);

private slots:
    void takeNews();     // queued from the race model's thread
    void onConnected();

private:
    void logLine(const QString& text, int level) override;
    void chatMacro(int index) override;
    void keyPress(int key) override;
    void simulatorCommand(int kind, int arg1, int arg2) override;

    using Clock = FeedRecord::Clock;

    // What the session message is made from: its text, its number and
    // whether the simulator runs.
    struct SessionInputs
    {
        const void* text = nullptr;
        std::int32_t num = -2;
        bool live = false;
        // Takes the record's; true when they differ from those before.
        bool moved(const FeedRecord& record);
    };

    void onRaceRecord(); // in the race model's thread
    void onFeedRecord(); // in the feed's thread
    void wake();         // any thread
    void publishHandedTelemetry();
    void handleCommand(const QString& topic, const QByteArray& payload);
    void publishDiscovery();
    void writeTelemetry(const FeedRecord& record); // in the feed's thread
    void publishSession(const FeedRecord& record);
    bool due(Clock::time_point& last, int hz, Clock::time_point now) const;
    Clock::time_point nextDue(Clock::time_point last, int hz) const;
    bool telemetryDue(const FeedRecord& record);

    const MqttConfig config;
    const MqttTopics topics;
    const std::string telemetryTopic, raceTopic, sessionTopic;
    RequestSources sources; // the feed's records, where commands are ruled
    std::unique_ptr<RaceService> ownRace; // only without the program's
    const RaceSource* race = nullptr;     // the program's or ownRace
    std::unique_ptr<MqttConnection> connection;
    std::unique_ptr<RequestCore> core; // made for the broker's address it serves
    QHostAddress corePeer;
    int listenerId = 0;     // the race model's
    int feedListenerId = 0; // the feed's, while telemetry is published
    // Whether the rates need more records than a resting feed or race model
    // gives; fixed with the settings.
    const std::atomic<bool> everySampleWanted;
    const std::atomic<bool> everyRaceRecordWanted;

    // Between the race model's thread and this one.
    std::mutex queueMutex;
    std::deque<std::shared_ptr<const race::RaceRecord>> raceQueue;
    std::shared_ptr<const race::RaceRecord> lastRecord; // the one before the newest
    std::atomic<bool> wakePending{false};
    std::atomic<Clock::rep> wakeAt{0};        // when the next race message falls due

    // Between the feed's thread and this one: telemetry the connection could
    // not take from the feed's thread. While one is handed over (and until
    // this thread has published it), newer ones follow it here, so none
    // overtakes an older one.
    std::mutex handoverMutex;
    bool handedOver = false;
    bool handedFresh = false; // handedTelemetry holds one not published yet
    std::string handedTelemetry;

    // The feed's thread only.
    std::shared_ptr<const simlink::Layout> selectedFor;
    variables::Selection selection;
    bool telemetryStarted = false;
    double nextTelemetryTick = 0.0;
    std::int32_t telemetryTick = 0; // of the last telemetry message
    std::string telemetryJson;
    SessionInputs sessionSeen; // what this thread last saw of them

    // This thread only.
    // Kept between wake-ups, so that it is not allocated again for each.
    std::deque<std::shared_ptr<const race::RaceRecord>> takenRecords;
    std::uint64_t lastVersion = 0;
    std::string takenTelemetry;
    Clock::time_point lastRace;
    QByteArray lastSession;
    RaceEventTracker tracker;
    // What the session message was made from: made again only when it changes.
    SessionInputs sessionMadeFrom;
    std::uint64_t dropsAtConnect = 0;
    bool dropsReported = false;
};
