#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;
struct mosquitto;
struct mosquitto_message;

// One client connection to an MQTT broker over libmosquitto, driven by the
// event loop of the thread this object lives in (socket notifiers and
// timers; the library's own threads are not used), so that a message is
// written by the call that publishes it, with no hand-over to another
// thread. Reconnects after a loss: 1 s, doubling to 30 s. Every call must
// come from that thread, and none waits on the network (but for the host
// name's look-up when connecting, and stop()). The one exception is
// tryPublishNewest(), which any thread may call: it publishes only while the
// connection's thread is not using the connection, and never waits.
//   publishNewest()  a value where only the newest counts (telemetry, race,
//                    session): never queued while disconnected; while the
//                    socket cannot take more, a newer one replaces the waiting one;
//   queueEvent()     a QoS 1 message kept until the broker acknowledged it, up
//                    to the bound (then the oldest not yet sent is dropped),
//                    sent in order, also after a reconnect;
//   publishNow()     one message at once if connected (status, discovery).
// The handlers run in the same thread.
class MqttConnection : public QObject
{
    Q_OBJECT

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

    MqttConnection(Options options, Handlers handlers, QObject* parent = nullptr);
    ~MqttConnection() override; // stop()

    void start();
    // Publishes the final message (if any, retained) when connected, then
    // disconnects, waiting at most two seconds for the socket. Safe to call
    // more than once.
    void stop(const std::string& finalTopic = {}, const std::string& finalPayload = {});

    bool isConnected() const { return connected; }
    State state() const { return current; }

    void publishNewest(const std::string& topic, const std::string& payload, int qos, bool retain);
    void queueEvent(const std::string& topic, const std::string& payload);
    bool publishNow(const std::string& topic, const std::string& payload, int qos, bool retain);
    // Any thread: what publishNewest() does when the connection is free and
    // idle (connected, the socket's queue empty, no older value of the topic
    // waiting), so that the message leaves from the caller's thread without
    // waking the connection's. Busy, and nothing kept, otherwise: the value
    // then goes to publishNewest() in the connection's thread.
    enum class Taken
    {
        Published,
        NotConnected, // dropped, as publishNewest() drops it
        Busy,
    };
    Taken tryPublishNewest(const std::string& topic, const std::string& payload, int qos, bool retain);

    std::size_t pendingEvents() const { return events.size(); }
    std::uint64_t droppedEvents() const { return dropped; }
    // The broker's address as connected ("" while not connected).
    std::string peerAddress() const { return peer; }

private:
    struct Slot
    {
        int qos = 0;
        bool retain = false;
        std::optional<std::string> waiting;
    };
    struct Event
    {
        std::string topic;
        std::string payload;
        int mid = 0; // handed to the library under this id; 0 when not yet
    };

    bool setUp(); // a fresh library object for one connection
    void tearDown();
    void connectNow();
    void watch();
    void unwatch();
    void onReadable();
    void onWritable();
    void onTick();
    void afterIo(); // sends what waits and asks for writability as needed
    void watchWrites(); // the writable notifier on while the library has more to write
    void followUp(); // after another thread's publish that the socket did not take whole
    void lost(std::string problem);
    void setState(State next, const std::string& line);
    void sendEvents();
    std::string where() const;

    static void connectThunk(mosquitto*, void* self, int rc);
    static void disconnectThunk(mosquitto*, void* self, int rc);
    static void publishThunk(mosquitto*, void* self, int mid);
    static void messageThunk(mosquitto*, void* self, const mosquitto_message* message);

    const Options options;
    const Handlers handlers;
    // Held by the connection's thread whenever it uses the library object or
    // what tryPublishNewest() reads; another thread only tries it.
    std::recursive_mutex ioMutex;
    mosquitto* mosq = nullptr;
    QSocketNotifier* readable = nullptr;
    QSocketNotifier* writable = nullptr;
    QTimer tick{this};       // keep-alive, the connect time-out
    QTimer retryTimer{this}; // the wait before the next attempt
    int retry = FirstRetrySeconds;
    bool running = false;
    bool connected = false;
    bool wasConnected = false;
    bool refused = false;
    std::string refusal;
    std::int64_t connectStartedMs = 0;
    State current = State::Stopped;
    std::string peer;

    std::map<std::string, Slot> newestSlots;
    std::deque<Event> events;
    std::size_t eventsInFlight = 0;
    std::uint64_t dropped = 0;
};
