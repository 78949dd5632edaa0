/*
 * Drives one broker connection from Qt's event loop. connectNow() makes a new library object and
 * its socket notifiers; the notifiers and the tick then call the library, which calls the static
 * thunks back from inside those calls. After a successful read or write, afterIo() sends what was
 * waiting. A failure goes to lost(), which tears everything down and sets the retry timer for the
 * next connectNow(). ioMutex guards the library object and the queues; it is recursive because the
 * handlers run while it is held and may publish.
 */
#include "mqtt/MqttConnection.h"

#include <mosquitto.h>

#include <QDateTime>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace {
// mosquitto_lib_init() has to come before other library calls and is wanted once per process,
// however many connections are made.
std::once_flag libraryOnce;

// A connection that was started but got no answer in this time is given up
// and tried again after the wait.
constexpr std::int64_t ConnectTimeoutMs = 15000;
// The connect time-out is looked at on these ticks only, so it is noticed up to about a second
// late.
constexpr int TickMs = 1000;

// The peer's address in numbers, with no name look-up that could wait on the network. Any failure
// gives an empty string.
std::string socketPeer(int socket)
{
    if (socket < 0)
        return {};
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    char host[NI_MAXHOST] = {};
    if (getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST) != 0)
        return {};
    return host;
}

// For MOSQ_ERR_ERRNO the reason is in errno, so this must be called before anything else can
// change it.
std::string problemText(int rc)
{
    return rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc);
}

// The socket had no more to read (the library reports success then too).
bool wouldBlock()
{
#ifdef _WIN32
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == WSAEWOULDBLOCK;
#else
    return errno == EAGAIN || errno == EWOULDBLOCK;
#endif
}
} // namespace

// The retry wait is read through this->options because the bare name is the parameter, which has
// been moved from by then.
MqttConnection::MqttConnection(Options options, Handlers handlers, QObject* parent)
    : QObject(parent), options(std::move(options)), handlers(std::move(handlers)),
      retry(this->options.firstRetrySeconds)
{
    std::call_once(libraryOnce, [] { mosquitto_lib_init(); });
    tick.setInterval(TickMs);
    connect(&tick, &QTimer::timeout, this, &MqttConnection::onTick);
    retryTimer.setSingleShot(true);
    connect(&retryTimer, &QTimer::timeout, this, &MqttConnection::connectNow);
}

// While running, this still calls the stateChanged handler, so what the handler refers to must
// outlive this object.
MqttConnection::~MqttConnection()
{
    stop();
}

std::string MqttConnection::where() const
{
    return options.host + ":" + std::to_string(options.port) + (options.tls ? " (TLS)" : "");
}

void MqttConnection::setState(State next, const std::string& line)
{
    // State and peer are set before the handler runs, so a handler that asks for them sees the new
    // ones.
    current = next;
    peer = next == State::Connected && mosq ? socketPeer(mosquitto_socket(mosq)) : std::string();
    if (handlers.stateChanged)
        handlers.stateChanged(next, line);
}

void MqttConnection::start()
{
    const std::lock_guard<std::recursive_mutex> io(ioMutex);
    if (running)
        return;
    running = true;
    // A fresh start begins with the shortest wait, whatever an earlier run had reached.
    retry = options.firstRetrySeconds;
    connectNow();
}

bool MqttConnection::setUp()
{
    // A clean session: the broker keeps no subscriptions or messages between connections, so both
    // are renewed here. `this` comes back to the thunks as their `self`.
    mosq = mosquitto_new(options.clientId.empty() ? nullptr : options.clientId.c_str(), true, this);
    if (!mosq)
        return false;
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Each message is written whole by the call that publishes it: Nagle's
    // wait would only hold a small one behind a large one until the broker's
    // delayed acknowledgement (up to 40 ms).
    mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(mosq, &MqttConnection::connectThunk);
    mosquitto_disconnect_callback_set(mosq, &MqttConnection::disconnectThunk);
    mosquitto_publish_callback_set(mosq, &MqttConnection::publishThunk);
    mosquitto_message_callback_set(mosq, &MqttConnection::messageThunk);
    // Credentials and the last will travel in the CONNECT packet, so they must be set before
    // connecting.
    if (!options.userName.empty())
        mosquitto_username_pw_set(mosq, options.userName.c_str(),
                                  options.password.empty() ? nullptr : options.password.c_str());
    // QoS 1 and retained: the broker publishes it when the connection ends without a DISCONNECT,
    // and later subscribers still see it.
    if (!options.willTopic.empty())
        mosquitto_will_set(mosq, options.willTopic.c_str(), int(options.willPayload.size()),
                           options.willPayload.data(), 1, true);
    if (!options.tls)
        return true;
    int rc = options.caFile.empty()
                 ? mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                 : mosquitto_tls_set(mosq, options.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_tls_opts_set(mosq, 1 /* verify the peer */, nullptr, nullptr);
    // The library's flag has the opposite sense: true turns the host name check off. The
    // certificate chain is verified in both cases.
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_tls_insecure_set(mosq, !options.verifyServerName);
    // Not retried, unlike a failed connection: the same options would be used again. running is
    // cleared before the handler is told, so a later start() can try anew.
    if (rc != MOSQ_ERR_SUCCESS) {
        mosquitto_destroy(mosq);
        mosq = nullptr;
        running = false;
        setState(State::Stopped, "TLS set-up failed: " + std::string(mosquitto_strerror(rc)) +
                                     (options.caFile.empty() ? "" : " (CA file " + options.caFile + ")"));
        return false;
    }
    return true;
}

void MqttConnection::tearDown()
{
    // The notifiers must be off before mosquitto_destroy() closes the socket they watch.
    unwatch();
    connected = false;
    for (auto& entry : newestSlots)
        entry.second.waiting.reset();
    // The library object goes with its connection; what it held
    // unacknowledged is sent again on the next one (at least once, as QoS 1
    // promises).
    for (Event& event : events)
        event.mid = 0;
    // With each mid back at 0 nothing counts as in flight, and sendEvents() starts again from the
    // oldest event.
    eventsInFlight = 0;
    if (mosq)
        mosquitto_destroy(mosq);
    mosq = nullptr;
}

// Called by start() and by the retry timer. Each attempt gets a new library object, since
// tearDown() destroyed the last one.
void MqttConnection::connectNow()
{
    const std::lock_guard<std::recursive_mutex> io(ioMutex);
    if (!running || !setUp())
        return;
    setState(State::Connecting, "Connecting to " + where());
    // Left over from an earlier attempt, it would make the first read of this one report a
    // refusal.
    refused = false;
    connectStartedMs = QDateTime::currentMSecsSinceEpoch();
    // Returns before the broker has answered. The state becomes Connected only in connectThunk(),
    // when the broker accepts.
    const int rc = mosquitto_connect_async(mosq, options.host.c_str(), options.port,
                                           options.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        lost(problemText(rc));
        return;
    }
    watch();
    tick.start();
    // connected is still false here, so nothing is published; this only sets the writable
    // notifier.
    afterIo();
}

// Made anew for each attempt, because a notifier is bound to one socket.
void MqttConnection::watch()
{
    const int socket = mosquitto_socket(mosq);
    readable = new QSocketNotifier(qintptr(socket), QSocketNotifier::Read, this);
    writable = new QSocketNotifier(qintptr(socket), QSocketNotifier::Write, this);
    connect(readable, &QSocketNotifier::activated, this, &MqttConnection::onReadable);
    connect(writable, &QSocketNotifier::activated, this, &MqttConnection::onWritable);
}

// Also from the notifiers' own signals: they go later, after their socket's end.
void MqttConnection::unwatch()
{
    for (QSocketNotifier* notifier : {readable, writable}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    readable = writable = nullptr;
    tick.stop();
}

// Stops after 100 reads even if the broker keeps sending, so that the event loop gets its turn.
// Callbacks run inside mosquitto_loop_read(), so `connected` and `refused` may change with each
// pass.
void MqttConnection::onReadable()
{
    const std::lock_guard<std::recursive_mutex> io(ioMutex);
    // A TLS record may hold several packets, of which the socket shows
    // nothing more: read until the library finds the socket empty.
    for (int i = 0; i < 100 && mosq; ++i) {
        // A successful read need not touch errno; an old EAGAIN would end the loop too early.
        errno = 0;
        const int rc = mosquitto_loop_read(mosq, 1);
        // Tested before the return code, because the broker's own reason says more than the error
        // that may come with it.
        if (refused) {
            lost(refusal);
            return;
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            lost(problemText(rc));
            return;
        }
        if (wouldBlock())
            break;
    }
    afterIo();
}

void MqttConnection::onWritable()
{
    const std::lock_guard<std::recursive_mutex> io(ioMutex);
    if (!mosq)
        return;
    const int rc = mosquitto_loop_write(mosq, 1);
    if (rc != MOSQ_ERR_SUCCESS) {
        lost(problemText(rc));
        return;
    }
    afterIo();
}

void MqttConnection::onTick()
{
    const std::lock_guard<std::recursive_mutex> io(ioMutex);
    if (!mosq)
        return;
    // Runs until the broker accepts, not just until the socket opens: a host that takes the
    // connection but stays silent is given up too.
    if (!connected && QDateTime::currentMSecsSinceEpoch() - connectStartedMs > ConnectTimeoutMs) {
        lost("no answer from the broker");
        return;
    }
    const int rc = mosquitto_loop_misc(mosq); // keep-alive
    if (rc != MOSQ_ERR_SUCCESS) {
        lost(problemText(rc));
        return;
    }
    onReadable(); // what a TLS layer may hold back
}

// Newest values go first, then events, and the notifier last, since both may leave bytes to write.
void MqttConnection::afterIo()
{
    if (!mosq)
        return;
    if (connected && !mosquitto_want_write(mosq)) {
        for (auto& entry : newestSlots) {
            Slot& slot = entry.second;
            if (!slot.waiting)
                continue;
            const std::string payload = std::move(*slot.waiting);
            // A moved-from optional still holds a string. Without the reset the slot would count
            // as waiting and publish that leftover next time.
            slot.waiting.reset();
            mosquitto_publish(mosq, nullptr, entry.first.c_str(), int(payload.size()), payload.data(),
                              slot.qos, slot.retain);
        }
    }
    if (connected)
        sendEvents();
    watchWrites();
}

void MqttConnection::watchWrites()
{
    // Most publishes leave the socket as it was: the notifier is touched
    // only when that changes.
    if (!writable || !mosq)
        return;
    // An idle socket is nearly always writable, so a notifier left on would fire without end and
    // keep the thread busy.
    const bool wanted = mosquitto_want_write(mosq);
    if (writable->isEnabled() != wanted)
        writable->setEnabled(wanted);
}

// Tears down, reports and sets the timer. Must be called after the library call has returned,
// never from a thunk, because it destroys the library object.
void MqttConnection::lost(std::string problem)
{
    tearDown();
    if (!running)
        return;
    const std::string what = wasConnected ? "Connection to " + where() + " lost"
                                          : "Could not connect to " + where();
    // Later failed attempts then read "Could not connect" and not "lost" again.
    wasConnected = false;
    setState(State::Retrying, what + (problem.empty() ? "" : ": " + problem) + "; retrying in " +
                                  std::to_string(retry) + " s");
    retryTimer.start(retry * 1000);
    // Doubled after use, so the line above names the real wait. With the defaults: 1, 2, 4, 8, 16,
    // then 30 s, as 32 is cut to 30.
    retry = std::min(retry * 2, options.lastRetrySeconds);
}

// Blocks the calling thread while the last packets go out. With no connection up, the final
// message is not sent.
void MqttConnection::stop(const std::string& finalTopic, const std::string& finalPayload)
{
    const std::lock_guard<std::recursive_mutex> io(ioMutex);
    if (!running)
        return;
    running = false;
    retryTimer.stop();
    if (mosq && connected) {
        // After a proper DISCONNECT the broker discards the last will, so the closing status has
        // to be published here.
        if (!finalTopic.empty())
            mosquitto_publish(mosq, nullptr, finalTopic.c_str(), int(finalPayload.size()),
                              finalPayload.data(), 1, true);
        mosquitto_disconnect(mosq);
        // Writes what is queued, the DISCONNECT last; ends when the
        // connection is closed.
        unwatch();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (mosquitto_want_write(mosq) && std::chrono::steady_clock::now() < until &&
               mosquitto_loop(mosq, 100, 1) == MOSQ_ERR_SUCCESS) {
        }
    }
    // Taken before tearDown() clears mosq. Between two attempts mosq is null but the state is
    // Retrying, and that end is reported too.
    const bool hadConnection = mosq != nullptr || current != State::Stopped;
    tearDown();
    if (hadConnection)
        setState(State::Stopped, "Disconnected from " + where());
}

void MqttConnection::connectThunk(mosquitto*, void* self, int rc)
{
    auto* c = static_cast<MqttConnection*>(self);
    // Only noted here: lost() would destroy the library object inside its own callback.
    // onReadable() acts on it once the read returns.
    if (rc != 0) {
        c->refusal = std::string("the broker refused the connection: ") + mosquitto_connack_string(rc);
        c->refused = true;
        return;
    }
    // Needed after every connection, as a clean session starts without subscriptions.
    for (const std::string& topic : c->options.subscriptions)
        mosquitto_subscribe(c->mosq, nullptr, topic.c_str(), 1);
    // Set before the handlers run, so that they can already publish. Events kept from before
    // follow in afterIo().
    c->connected = true;
    c->wasConnected = true;
    c->retry = c->options.firstRetrySeconds;
    c->setState(State::Connected, "Connected to " + c->where());
    if (c->handlers.connected)
        c->handlers.connected();
}

void MqttConnection::disconnectThunk(mosquitto*, void* self, int)
{
    static_cast<MqttConnection*>(self)->connected = false;
}

// For QoS 1 this is the broker's PUBACK. It also comes for messages that are not events; their ids
// match none and are ignored. The freed place in the window is filled by the next sendEvents().
void MqttConnection::publishThunk(mosquitto*, void* self, int mid)
{
    auto* c = static_cast<MqttConnection*>(self);
    for (auto it = c->events.begin(); it != c->events.end(); ++it) {
        if (it->mid == mid) {
            c->events.erase(it);
            --c->eventsInFlight;
            return;
        }
    }
}

void MqttConnection::messageThunk(mosquitto*, void* self, const mosquitto_message* message)
{
    auto* c = static_cast<MqttConnection*>(self);
    if (!c->handlers.message || !message->topic)
        return;
    // Copied by length: the payload may hold NUL bytes, and the library frees the message after
    // the callback.
    c->handlers.message(message->topic,
                        std::string(static_cast<const char*>(message->payload),
                                    message->payloadlen > 0 ? std::size_t(message->payloadlen) : 0));
}

// Hands events over from the oldest on, up to the window. With 100 queued, 64 go at once and the
// other 36 follow as acknowledgements arrive.
void MqttConnection::sendEvents()
{
    for (Event& event : events) {
        if (eventsInFlight >= EventWindow)
            return;
        if (event.mid != 0)
            continue;
        // A failed publish leaves the event's mid at 0 and ends the round, so a later event cannot
        // overtake it.
        int mid = 0;
        if (mosquitto_publish(mosq, &mid, event.topic.c_str(), int(event.payload.size()),
                              event.payload.data(), 1, false) != MOSQ_ERR_SUCCESS)
            return;
        event.mid = mid;
        ++eventsInFlight;
    }
}

void MqttConnection::publishNewest(const std::string& topic, const std::string& payload, int qos,
                                   bool retain)
{
    const std::lock_guard<std::recursive_mutex> io(ioMutex);
    if (!connected)
        return; // not kept: the next value will be newer
    Slot& slot = newestSlots[topic];
    slot.qos = qos;
    slot.retain = retain;
    // If three values of a topic come while the socket is busy, each replaces the one before, and
    // afterIo() sends only the third.
    if (mosquitto_want_write(mosq)) {
        slot.waiting = payload; // the socket is still busy with earlier ones
    } else {
        mosquitto_publish(mosq, nullptr, topic.c_str(), int(payload.size()), payload.data(), qos, retain);
    }
    watchWrites();
}

// True means that the library took the message, not that the broker has it. Nothing is kept for
// later when it returns false.
bool MqttConnection::publishNow(const std::string& topic, const std::string& payload, int qos,
                                bool retain)
{
    const std::lock_guard<std::recursive_mutex> io(ioMutex);
    if (!connected)
        return false;
    const bool ok = mosquitto_publish(mosq, nullptr, topic.c_str(), int(payload.size()), payload.data(),
                                      qos, retain) == MOSQ_ERR_SUCCESS;
    watchWrites();
    return ok;
}

void MqttConnection::queueEvent(const std::string& topic, const std::string& payload)
{
    const std::lock_guard<std::recursive_mutex> io(ioMutex);
    // Events in flight are not dropped, since their PUBACK is still to come. If all of them are in
    // flight, the queue grows past the bound; with the default bound of 1000 and a window of 64
    // that cannot happen.
    if (events.size() >= options.eventBound) {
        // The oldest not handed to the library yet makes room.
        auto oldest = std::find_if(events.begin(), events.end(), [](const Event& e) { return e.mid == 0; });
        if (oldest != events.end()) {
            events.erase(oldest);
            ++dropped;
        }
    }
    events.push_back(Event{topic, payload, 0});
    if (connected) {
        sendEvents();
        watchWrites();
    }
}

MqttConnection::Taken MqttConnection::tryPublishNewest(const std::string& topic, const std::string& payload,
                                                       int qos, bool retain)
{
    // Any thread: only when the connection's own thread is not using it, and
    // only what the library writes at once.
    std::unique_lock<std::recursive_mutex> io(ioMutex, std::try_to_lock);
    // The connection's thread is inside a call; waiting for it could hold up the caller.
    if (!io)
        return Taken::Busy;
    if (!connected || !mosq)
        return Taken::NotConnected;
    // Bytes still queued mean that the socket is behind; publishNewest() can then hold the value
    // in its slot.
    if (mosquitto_want_write(mosq))
        return Taken::Busy;
    const auto slot = newestSlots.find(topic);
    if (slot != newestSlots.end() && slot->second.waiting)
        return Taken::Busy; // an older value waits: the connection's thread replaces it
    const int rc = mosquitto_publish(mosq, nullptr, topic.c_str(), int(payload.size()), payload.data(), qos,
                                     retain);
    // What the socket did not take, or its failure, is the connection's
    // thread's to follow up.
    if (rc != MOSQ_ERR_SUCCESS || mosquitto_want_write(mosq))
        QMetaObject::invokeMethod(this, &MqttConnection::followUp, Qt::QueuedConnection);
    // Also returned when part of the message is still queued in the library, so the caller must
    // not send the value again.
    return Taken::Published;
}

// Runs in the connection's thread, where the notifiers may be touched. The connection may have
// been torn down since the call was queued, hence the test.
void MqttConnection::followUp()
{
    const std::lock_guard<std::recursive_mutex> io(ioMutex);
    if (mosq)
        onWritable();
}
