#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;

// One client connection to an MQTT broker over libmosquitto, with a thread
// of its own that connects, reads and writes, and reconnects after a loss
// (1 s, doubling to 30 s). Plain C++; every public call may come from any
// thread and none of them waits on the network:
//   publishNewest()  a value where only the newest counts (telemetry, race,
//                    session): never queued while disconnected, and while one
//                    is still being written a newer one replaces the waiting one;
//   queueEvent()     a QoS 1 message kept until the broker acknowledged it, up
//                    to EventBound (then the oldest not yet sent is dropped),
//                    sent in order, also after a reconnect;
//   publishNow()     one message at once if connected (status, discovery).
// The handlers run in the connection's thread and must only hand on.
class MqttConnection
{
public:
    static constexpr std::size_t EventBound = 1000;
    // Events handed to the library at a time, waiting for the broker's PUBACK.
    static constexpr std::size_t EventWindow = 64;
    static constexpr int FirstRetrySeconds = 1;
    static constexpr int LastRetrySeconds = 30;

    enum class State { Stopped, Connecting, Connected, Retrying };

    struct Options
    {
        std::string host;
        int port = 1883;
        bool tls = false;
        std::string caFile;   // empty: the system's trusted authorities
        bool verifyServerName = true;
        std::string userName; // empty: none
        std::string password;
        std::string clientId;
        int keepAliveSeconds = 30;
        std::string willTopic; // empty: no last will
        std::string willPayload;
        std::vector<std::string> subscriptions; // QoS 1
        int firstRetrySeconds = FirstRetrySeconds;
        int lastRetrySeconds = LastRetrySeconds;
        std::size_t eventBound = EventBound;
    };

    struct Handlers
    {
        // Once per change, with a line that says what happened.
        std::function<void(State, const std::string& line)> stateChanged;
        // After each accepted connection (republish what is retained).
        std::function<void()> connected;
        std::function<void(const std::string& topic, const std::string& payload)> message;
    };

    MqttConnection(Options options, Handlers handlers);
    ~MqttConnection(); // stop()
    MqttConnection(const MqttConnection&) = delete;
    MqttConnection& operator=(const MqttConnection&) = delete;

    void start();
    // Publishes the final message (if any, retained) when connected, then
    // disconnects and ends the thread. Safe to call more than once.
    void stop(const std::string& finalTopic = {}, const std::string& finalPayload = {});

    bool isConnected() const { return connectedFlag.load(); }
    State state() const;

    void publishNewest(const std::string& topic, const std::string& payload, int qos, bool retain);
    void queueEvent(const std::string& topic, const std::string& payload);
    bool publishNow(const std::string& topic, const std::string& payload, int qos, bool retain);

    std::size_t pendingEvents() const;
    std::uint64_t droppedEvents() const { return dropped.load(); }
    // The broker's address as connected ("" while not connected).
    std::string peerAddress() const;

private:
    struct Slot
    {
        int qos = 0;
        bool retain = false;
        int mid = 0; // of the message being written; 0 when none
        std::optional<std::string> waiting;
    };
    struct Event
    {
        std::string topic;
        std::string payload;
        int mid = 0; // handed to the library under this id; 0 when not yet
    };

    void run();
    bool setUp();   // a fresh library object for one connection
    void tearDown();
    void pump();    // waiting values and events, in the connection's thread
    void wait(int seconds);
    void setState(State next, const std::string& line);
    void onConnect(int rc);
    void onPublish(int mid);
    void onMessage(const mosquitto_message* message);
    void forgetWaitingValues();
    void forgetHandedEvents();
    void sendEvents(); // with eventMutex held
    std::string where() const;

    static void connectThunk(mosquitto*, void* self, int rc);
    static void disconnectThunk(mosquitto*, void* self, int rc);
    static void publishThunk(mosquitto*, void* self, int mid);
    static void messageThunk(mosquitto*, void* self, const mosquitto_message* message);

    const Options options;
    const Handlers handlers;
    // Replaced only by the connection's thread; other threads use it under
    // mosqMutex and only while connected.
    std::mutex mosqMutex;
    mosquitto* mosq = nullptr;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> connectedFlag{false};
    std::atomic<bool> refused{false}; // the broker answered CONNACK with an error
    std::string lastRefusal;          // the connection's thread only
    std::mutex waitMutex;
    std::condition_variable waitWake;
    std::string finalTopic; // under waitMutex
    std::string finalPayload;

    mutable std::mutex stateMutex;
    State current = State::Stopped;
    std::string peer;

    std::mutex slotMutex;
    std::map<std::string, Slot> newestSlots;
    bool slotWritten = false; // a value was written: send what waits for it

    mutable std::mutex eventMutex;
    std::deque<Event> events;
    std::size_t eventsInFlight = 0;
    std::atomic<std::uint64_t> dropped{0};
};
