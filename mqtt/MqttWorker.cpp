/*
 * Publishes a simulator's telemetry, race state, session and race events to an MQTT broker and
 * answers commands that arrive from it. Feed and race listeners run in their sources' threads, do
 * little there and wake the worker's thread, where takeNews() turns what was left for it into
 * messages. Two mutexes guard what crosses over: one the queue of race records, the other the
 * telemetry handed on when the connection is busy. Callbacks from the connection come back as
 * queued calls, so commands and the greeting after a connect also run in the worker's thread.
 * Construction only prepares; start() registers the listeners and connects, and the destructor
 * undoes this.
 */
#include "mqtt/MqttWorker.h"

#include "feed/RecordSource.h"
#include "feed/SessionInfoText.h"
#include "raceservice/RaceService.h"
#include "server/TcpReply.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>

namespace {
QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::string text(const QString& s)
{
    return s.toStdString();
}

std::string bytes(const QByteArray& b)
{
    return std::string(b.constData(), std::size_t(b.size()));
}

// Empty text and "n/a" both become JSON null, so a subscriber has one form of "not known" to test
// for.
QJsonValue known(const QString& text)
{
    return text.isEmpty() || text == QLatin1String("n/a") ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QByteArray sessionJson(const FeedRecord& record)
{
    const SimSnapshot& s = record.snapshot;
    const auto& session = s.SessionInfo;
    // A negative count and the unlimited marker both give null laps: 30 goes out as 30, unlimited
    // as null. The time follows the same idea, with null for zero or less.
    const bool limitedLaps = session.SessionLaps >= 0 && session.SessionLaps != UnlimitedSessionLaps;
    return compact({{QStringLiteral("track"), known(s.WeekendInfo.TrackName)},
                    {QStringLiteral("num"), s.SessionNum},
                    {QStringLiteral("type"), known(session.SessionType)},
                    {QStringLiteral("laps"), limitedLaps ? QJsonValue(session.SessionLaps)
                                                         : QJsonValue(QJsonValue::Null)},
                    {QStringLiteral("time"), session.SessionTime > 0.0 ? QJsonValue(session.SessionTime)
                                                                       : QJsonValue(QJsonValue::Null)},
                    {QStringLiteral("info"), s.sessionInfoJson()}});
}

// A rate that a source's resting records (ten a second, evenly spaced)
// cannot keep.
bool needsEveryRecord(int hz)
{
    // With ten resting records a second, 5 Hz takes every second one (10 % 5 = 0) and needs no
    // more. 4 Hz leaves a remainder of 2 and 60 Hz one of 10, so both ask for every record. A rate
    // of 0 is off and is tested first, which also keeps the modulo from dividing by zero.
    return hz > 0 && RecordSource::RestingRecordsPerSecond % hz != 0;
}

MqttConnection::Options connectionOptions(const MqttConfig& config, const QString& password,
                                          const MqttTopics& topics)
{
    // The will is the broker's to publish if the connection is lost without a proper goodbye, so
    // the status topic turns to "offline" even then. The command topics are subscribed to only
    // when commands are accepted.
    MqttConnection::Options options;
    options.host = text(config.host.trimmed());
    options.port = config.port;
    options.tls = config.tls;
    options.caFile = text(config.caFile);
    options.verifyServerName = config.verifyServerName;
    options.userName = text(config.userName);
    options.password = text(password);
    options.clientId = text(config.effectiveClientId());
    options.willTopic = text(topics.status());
    options.willPayload = StatusOffline;
    if (config.commandsAccepted)
        options.subscriptions = {text(topics.pitCommand()), text(topics.macroCommand())};
    return options;
}
} // namespace

// The topic strings are built from topics, and topics from config, so the members' order of
// declaration in the class matters here. They are made once because telemetry would otherwise
// convert its topic for each message.
MqttWorker::MqttWorker(const MqttConfig& config, const QString& password,
                       const RequestSources& sources, QObject* parent)
    : QObject(parent), config(config), topics(config.prefix()),
      telemetryTopic(topics.telemetry().toStdString()), raceTopic(topics.race().toStdString()),
      sessionTopic(topics.session().toStdString()), sources(sources), race(sources.race),
      everySampleWanted(needsEveryRecord(config.telemetryHz)),
      everyRaceRecordWanted(needsEveryRecord(config.raceHz))
{
    // A race model of its own needs the feed's records. With neither a race model nor records,
    // race stays null, and the later uses test for that.
    if (!race && sources.records) {
        ownRace = std::make_unique<RaceService>(*sources.records, race::RaceSettings{});
        race = ownRace.get();
    }
    MqttConnection::Handlers handlers;
    // In the connection's thread: signals and queued calls only.
    handlers.stateChanged = [this](MqttConnection::State state, const std::string& line) {
        emit stateChanged(int(state), QStringLiteral("(MQTT) - ") + QString::fromStdString(line));
    };
    handlers.connected = [this] { QMetaObject::invokeMethod(this, "onConnected", Qt::QueuedConnection); };
    handlers.message = [this](const std::string& topic, const std::string& payload) {
        const QString t = QString::fromStdString(topic);
        // This constructor copies the bytes, and the topic is converted to a string of its own, so
        // the queued call does not depend on the connection's buffers.
        const QByteArray p(payload.data(), int(payload.size()));
        QMetaObject::invokeMethod(this, [this, t, p] { handleCommand(t, p); }, Qt::QueuedConnection);
    };
    connection = std::make_unique<MqttConnection>(connectionOptions(config, password, topics),
                                                  std::move(handlers));
}

MqttWorker::~MqttWorker()
{
    // Listeners go first, since their callbacks use the connection and the queues. The own race
    // model is stopped after its listener is removed, and the connection last, with the final
    // "offline". An id of 0 means that no feed listener was registered.
    if (feedListenerId != 0)
        sources.records->removeListener(feedListenerId);
    if (race)
        race->removeRaceListener(listenerId);
    if (ownRace)
        ownRace->stop();
    connection->stop(text(topics.status()), StatusOffline);
}

void MqttWorker::start()
{
    // The listener ids and the state of this thread are used without a lock, so the call has to
    // come from the thread the object lives in. The listeners are in place before the own race
    // model runs, so its first records are not missed.
    Q_ASSERT(QThread::currentThread() == thread());
    if (race)
        listenerId = race->addRaceListenerWhile([this] { onRaceRecord(); }, everyRaceRecordWanted);
    if (sources.records && config.telemetryHz > 0)
        feedListenerId = sources.records->addListenerWhile([this] { onFeedRecord(); }, everySampleWanted);
    if (ownRace)
        ownRace->start();
    connection->start();
}

void MqttWorker::onFeedRecord()
{
    // The session inputs are compared for each record, before any telemetry test, so a change is
    // noticed even when telemetry is not due or the simulator is away.
    const std::shared_ptr<const FeedRecord> record = sources.records->latest();
    if (!record)
        return;
    // The session message is made in this object's thread; it is woken
    // when what it is made from changed.
    bool wanted = sessionSeen.moved(*record);

    // telemetryDue() stands last because it moves the schedule on when it says yes: a record that
    // fails the other tests must not use up a turn.
    if (record->live && record->layout && !record->sample.empty() && telemetryDue(*record)) {
        writeTelemetry(*record);
        // The lock is released while the connection is tried, so the worker's thread is not held
        // up by it. That is sound because only this thread sets handedOver to true: once read as
        // false, it stays false until the lock is taken again.
        std::unique_lock<std::mutex> lock(handoverMutex);
        bool handOver = handedOver;
        if (!handOver) {
            lock.unlock();
            const auto taken = connection->tryPublishNewest(telemetryTopic, telemetryJson, 0, false);
            handOver = taken == MqttConnection::Taken::Busy;
            lock.lock();
        }
        if (handOver) {
            handedOver = handedFresh = true;
            handedTelemetry.swap(telemetryJson); // the newest wins
            wanted = true;
        }
    }
    if (wanted)
        wake();
}

void MqttWorker::wake()
{
    // Many wake-ups collapse into one queued call: only the caller that turns the flag from false
    // to true posts it.
    if (!wakePending.exchange(true))
        QMetaObject::invokeMethod(this, &MqttWorker::takeNews, Qt::QueuedConnection);
}

void MqttWorker::onRaceRecord()
{
    // wakeAt starts at 0, so the first record is due at once. After that takeNews() sets it.
    std::shared_ptr<const race::RaceRecord> record = race->latestRace();
    // The clock says whether the race record falls due.
    bool due = Clock::now().time_since_epoch().count() >= wakeAt;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        // Each record is compared with its direct predecessor, queued or not, so a change that is
        // undone one record later still queues both. Records that agree are left out, which keeps
        // the queue for those that can yield an event.
        if (!lastRecord || RaceEventTracker::mayDiffer(*lastRecord, *record)) {
            if (raceQueue.size() >= RaceQueueBound)
                raceQueue.pop_front();
            raceQueue.push_back(record);
            due = true;
        }
        lastRecord = std::move(record);
    }
    if (due)
        wake();
}

void MqttWorker::onConnected()
{
    // Runs after each connect, so "online" replaces an "offline" left by the will. The session is
    // sent again from the stored copy because publishSession() sends only changes. The drop count
    // is noted as the base for one warning per outage.
    connection->publishNow(text(topics.status()), StatusOnline, 1, true);
    publishDiscovery();
    if (!lastSession.isEmpty())
        connection->publishNewest(sessionTopic, bytes(lastSession), 1, true);
    dropsAtConnect = connection->droppedEvents();
    dropsReported = false;
}

void MqttWorker::publishDiscovery()
{
    // With discovery switched off the same topics are sent with empty payloads, which removes
    // sensors announced under an earlier setting.
    const auto messages =
        discoveryMessages(topics, config.effectiveClientId(), !config.homeAssistantDiscovery);
    for (const DiscoveryMessage& message : messages)
        connection->publishNow(text(message.topic), bytes(message.payload), 1, true);
}

bool MqttWorker::due(Clock::time_point& last, int hz, Clock::time_point now) const
{
    // The last time moves only when the answer is yes, so asking too early does not delay the next
    // message.
    if (hz <= 0 || now < nextDue(last, hz))
        return false;
    last = now;
    return true;
}

MqttWorker::Clock::time_point MqttWorker::nextDue(Clock::time_point last, int hz) const
{
    if (hz <= 0)
        return Clock::time_point::max();
    // A tenth of the period is allowed early, for the wake-ups' jitter, but
    // less than half the time between two resting records (a tenth of a
    // second), or a slow rate would take the record before the due one.
    const std::chrono::microseconds period(1000000 / hz);
    // At 10 Hz the period is 100 ms and a tenth of it, 10 ms, is allowed: due after 90 ms. At 1 Hz
    // a tenth would be 100 ms, so the cap of 50 ms applies: due after 950 ms, and the record at
    // 900 ms is left alone.
    const std::chrono::microseconds halfRest(500000 / RecordSource::RestingRecordsPerSecond);
    return last + period - std::min<std::chrono::microseconds>(period / 10, halfRest);
}

bool MqttWorker::telemetryDue(const FeedRecord& record)
{
    // In the feed's thread.
    if (config.telemetryHz <= 0)
        return false;
    // Paced by the samples' ticks, not by the clock: at the simulator's own
    // rate every sample goes, whatever the wake-ups' jitter.
    const double step = double(record.ticksPerSecond()) / config.telemetryHz;
    // A tick below the last one sent means that the count began again. Without this test telemetry
    // would stay silent until the new count had caught up with the old schedule.
    const bool restarted = !telemetryStarted || record.tick < telemetryTick;
    if (!restarted && record.tick < nextTelemetryTick)
        return false;
    // A whole step on from when this one was due, or from this one if it came late.
    const bool late = record.tick >= nextTelemetryTick + step;
    // The fraction is carried on, so uneven steps keep the average rate. At 60 ticks a second and
    // 25 Hz the step is 2.4: ticks 0, 3, 5, 8 and 10 are sent. After a gap the schedule restarts
    // from the present tick, so no burst makes up for the lost ones.
    nextTelemetryTick = (restarted || late ? double(record.tick) : nextTelemetryTick) + step;
    telemetryStarted = true;
    telemetryTick = record.tick;
    return true;
}

void MqttWorker::takeNews()
{
    // Cleared before anything is taken: a record that arrives from here on posts a new wake-up.
    // Cleared at the end, it could leave such a record waiting for the next one.
    wakePending = false;
    {
        // The swap holds the lock only briefly and leaves the queue empty, as takenRecords was
        // cleared last time. The events are then made without blocking the race model's thread.
        std::lock_guard<std::mutex> lock(queueMutex);
        takenRecords.swap(raceQueue);
    }
    for (const auto& record : takenRecords)
        for (const RaceEvent& event : tracker.next(*record))
            connection->queueEvent(text(topics.event(event.kind)), bytes(event.json));
    takenRecords.clear();

    const auto now = Clock::now();
    if (race && due(lastRace, config.raceHz, now))
        connection->publishNewest(raceTopic, race->latestRace()->json(), 0, false);
    publishHandedTelemetry();
    const std::shared_ptr<const FeedRecord> record = sources.records ? sources.records->latest() : nullptr;
    // Other wake-ups may find the same feed record again; its version keeps it from being looked
    // at twice.
    if (record && record->version != lastVersion) {
        lastVersion = record->version;
        publishSession(*record);
    }
    // Computed after lastRace may have moved. With a race rate of 0 it is the farthest time there
    // is, so only records that may hold events wake this thread for the race.
    wakeAt = nextDue(lastRace, config.raceHz).time_since_epoch().count();

    if (!dropsReported && connection->droppedEvents() > dropsAtConnect) {
        dropsReported = true; // once per outage
        emit logLineRequested(QStringLiteral("(MQTT) - %1 events wait for the broker: the oldest are dropped")
                                  .arg(MqttConnection::EventBound),
                              0);
    }
}

void MqttWorker::publishHandedTelemetry()
{
    // Each one handed over, the newest at the time; the feed's thread
    // publishes itself again only once this one is out.
    for (;;) {
        {
            // Finding nothing fresh and clearing handedOver happen under one lock, so the feed's
            // thread cannot slip a message in between and have it forgotten. Publishing is done
            // outside it, and the loop then looks again for a newer one.
            std::lock_guard<std::mutex> lock(handoverMutex);
            if (!handedFresh) {
                handedOver = false;
                return;
            }
            handedFresh = false;
            takenTelemetry.swap(handedTelemetry);
        }
        connection->publishNewest(telemetryTopic, takenTelemetry, 0, false);
    }
}

void MqttWorker::writeTelemetry(const FeedRecord& record)
{
    // Names are looked up again only when the layout object changes. Holding it by shared pointer
    // keeps it alive, so a new layout cannot appear at the same address and pass for the old one.
    if (selectedFor != record.layout) {
        std::vector<std::string> names;
        for (const QString& name : config.telemetryVariables)
            names.push_back(text(name));
        selection = variables::select(*record.layout, names);
        selectedFor = record.layout;
    }
    telemetryJson.clear();
    variables::appendValues(telemetryJson, *record.layout, record.sampleView(), selection);
}

bool MqttWorker::SessionInputs::moved(const FeedRecord& record)
{
    // The text is compared by address, not by content, which is cheap enough for each sample. The
    // defaults have live as false, so the first live record differs.
    const SessionInputs now{record.sessionText.get(), record.snapshot.SessionNum, record.live};
    const bool differ = now.text != text || now.num != num || now.live != live;
    *this = now;
    return differ;
}

void MqttWorker::publishSession(const FeedRecord& record)
{
    // The session's values change with its text or its number only.
    const bool inputsChanged = sessionMadeFrom.moved(record);
    // The inputs are stored even when the simulator is away, so its return counts as a change. The
    // message is then built, but sent only if its bytes differ from the last one.
    if (!record.live || !inputsChanged)
        return;
    const QByteArray session = sessionJson(record);
    if (session != lastSession) {
        lastSession = session;
        connection->publishNewest(sessionTopic, bytes(session), 1, true);
    }
}

void MqttWorker::handleCommand(const QString& topic, const QByteArray& payload)
{
    if (!config.commandsAccepted)
        return;
    // The last part of the topic names the kind: a topic ending in "/cmd/pit" gives "pit".
    const QString kind = topic.section(QLatin1Char('/'), -1);
    const MqttCommand command = MqttCommand::parse(kind, payload);
    // This error is the answer when parsing failed and the code is 0; otherwise the request core's
    // reply replaces it.
    Reply reply = Reply::error(command.error.toStdString());
    if (command.code != 0) {
        // Input is ruled as for a client at the broker's address: the broker's
        // own access list decides who may publish commands to it.
        RequestCore::Options options;
        options.documentsFolder = sources.documentsFolder;
        options.inputGate = sources.inputGate;
        options.peer = QHostAddress(QString::fromStdString(connection->peerAddress()));
        // The core is made at the first valid command and kept while the broker's address stays
        // the same. Its options are fixed when it is made, so another address after a reconnect
        // needs a new one.
        if (!core || options.peer != corePeer) {
            corePeer = options.peer;
            core = std::make_unique<RequestCore>(sources.records, static_cast<CommandSink&>(*this), options);
        }
        reply = core->handle(command.request);
    }
    // Bad commands are answered too. The result goes through the event queue, and a reply without
    // a TCP payload is reported as empty.
    connection->queueEvent(text(topics.commandResult()),
                           bytes(commandResult(command, tcpPayload(command.code, reply).value_or(QByteArray()))));
}

// The request core calls this and the three overrides below while it handles a command. They only
// emit signals, so the action itself is left to whoever is connected.
void MqttWorker::logLine(const QString& line, int level)
{
    emit logLineRequested(line, level);
}

void MqttWorker::chatMacro(int index)
{
    emit chatMacroRequested(index);
}

void MqttWorker::keyPress(int key)
{
    emit keyRequested(key);
}

void MqttWorker::simulatorCommand(int kind, int arg1, int arg2)
{
    emit simulatorCommandRequested(kind, arg1, arg2);
}
