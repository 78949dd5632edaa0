#pragma once

#include "mqtt/CarState.h"
#include "mqtt/MqttConfig.h"
#include "mqtt/MqttConnection.h"
#include "mqtt/MqttTopics.h"
#include "protocol/RequestCore.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <memory>


// The bridge's work in its own thread (the one this object lives in): each
// new record of the feed wakes it once; it builds the payloads that fall due
// and hands them to the connection, which never makes it wait. Commands from
// the broker go through a request core of their own, as a TCP client's do.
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

signals:
    void stateChanged(int state, const QString& line);
    void logLineRequested(const QString& text, int level);
    void chatMacroRequested(int index);
    void keyRequested(int key);
    void simulatorCommandRequested(int kind, int arg1, int arg2);

private slots:
    void takeLatest();   // queued from the feed's thread
    void onConnected();  // queued from the connection's thread

private:
    void logLine(const QString& text, int level) override;
    void chatMacro(int index) override;
    void keyPress(int key) override;
    void simulatorCommand(int kind, int arg1, int arg2) override;

    void handleCommand(const QString& topic, const QByteArray& payload);
    void publishDiscovery();
    bool due(FeedRecord::Clock::time_point& last, int hz, FeedRecord::Clock::time_point now) const;

    const MqttConfig config;
    const MqttTopics topics;
    const std::string telemetryTopic, raceTopic, sessionTopic;
    RequestSources sources; // the feed's records, where commands are ruled
    std::unique_ptr<MqttConnection> connection;
    std::unique_ptr<RequestCore> core; // made for the broker's address it serves
    QHostAddress corePeer;
    int listenerId = 0;
    std::atomic<bool> wakePending{false};

    // This thread only.
    std::uint64_t lastVersion = 0;
    std::shared_ptr<const simlink::Layout> selectedFor;
    variables::Selection selection;
    FeedRecord::Clock::time_point lastTelemetry;
    FeedRecord::Clock::time_point lastRace;
    QByteArray lastSession;
    CarStateReader reader;
    CarEventTracker tracker;
    // What the session message was made from: made again only when it changes.
    const void* sessionTextFor = nullptr;
    std::int32_t sessionNumFor = -2;
    bool sessionLiveFor = false;
    std::uint64_t dropsAtConnect = 0;
    bool dropsReported = false;
};
