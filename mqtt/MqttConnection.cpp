#include "mqtt/MqttConnection.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace {
std::once_flag libraryOnce;

// A connection that was started but got no answer in this time is given up
// and tried again after the wait.
constexpr auto ConnectTimeout = std::chrono::seconds(15);
constexpr int LoopTimeoutMs = 100;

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
} // namespace

MqttConnection::MqttConnection(Options options, Handlers handlers)
    : options(std::move(options)), handlers(std::move(handlers))
{
    std::call_once(libraryOnce, [] { mosquitto_lib_init(); });
}

MqttConnection::~MqttConnection()
{
    stop();
}

void MqttConnection::start()
{
    if (thread.joinable())
        return;
    stopping = false;
    thread = std::thread([this] { run(); });
}

void MqttConnection::stop(const std::string& topic, const std::string& payload)
{
    {
        std::lock_guard<std::mutex> lock(waitMutex);
        finalTopic = topic;
        finalPayload = payload;
        stopping = true;
    }
    waitWake.notify_all();
    if (thread.joinable())
        thread.join();
}

MqttConnection::State MqttConnection::state() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return current;
}

std::string MqttConnection::peerAddress() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return peer;
}

std::string MqttConnection::where() const
{
    return options.host + ":" + std::to_string(options.port) + (options.tls ? " (TLS)" : "");
}

void MqttConnection::setState(State next, const std::string& line)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        current = next;
        peer = next == State::Connected && mosq ? socketPeer(mosquitto_socket(mosq)) : std::string();
    }
    if (handlers.stateChanged)
        handlers.stateChanged(next, line);
}

bool MqttConnection::setUp()
{
    mosquitto* made = mosquitto_new(options.clientId.empty() ? nullptr : options.clientId.c_str(),
                                    true, this);
    if (!made)
        return false;
    mosquitto_threaded_set(made, true);
    mosquitto_int_option(made, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(made, &MqttConnection::connectThunk);
    mosquitto_disconnect_callback_set(made, &MqttConnection::disconnectThunk);
    mosquitto_publish_callback_set(made, &MqttConnection::publishThunk);
    mosquitto_message_callback_set(made, &MqttConnection::messageThunk);
    if (!options.userName.empty())
        mosquitto_username_pw_set(made, options.userName.c_str(),
                                  options.password.empty() ? nullptr : options.password.c_str());
    if (!options.willTopic.empty())
        mosquitto_will_set(made, options.willTopic.c_str(), int(options.willPayload.size()),
                           options.willPayload.data(), 1, true);
    if (options.tls) {
        int rc = MOSQ_ERR_SUCCESS;
        if (options.caFile.empty()) {
            rc = mosquitto_int_option(made, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else {
            rc = mosquitto_tls_set(made, options.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        }
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_opts_set(made, 1 /* verify the peer */, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_insecure_set(made, !options.verifyServerName);
        if (rc != MOSQ_ERR_SUCCESS) {
            mosquitto_destroy(made);
            setState(State::Stopped, "TLS set-up failed: " + std::string(mosquitto_strerror(rc)) +
                                         (options.caFile.empty() ? "" : " (CA file " + options.caFile + ")"));
            return false;
        }
    }
    std::lock_guard<std::mutex> lock(mosqMutex);
    mosq = made;
    return true;
}

void MqttConnection::tearDown()
{
    {
        std::lock_guard<std::mutex> lock(mosqMutex);
        connectedFlag = false;
    }
    forgetWaitingValues();
    forgetHandedEvents();
    std::lock_guard<std::mutex> lock(mosqMutex);
    if (mosq)
        mosquitto_destroy(mosq);
    mosq = nullptr;
}

void MqttConnection::wait(int seconds)
{
    std::unique_lock<std::mutex> lock(waitMutex);
    waitWake.wait_for(lock, std::chrono::seconds(seconds), [this] { return stopping.load(); });
}

void MqttConnection::run()
{
    int retry = options.firstRetrySeconds;
    bool wasConnected = false;
    std::string lastProblem;
    while (!stopping) {
        if (!setUp())
            return; // a set-up that fails once fails every time; said so
        setState(State::Connecting, "Connecting to " + where());
        refused = false;
        int rc = mosquitto_connect_async(mosq, options.host.c_str(), options.port,
                                         options.keepAliveSeconds);
        const auto started = std::chrono::steady_clock::now();
        std::string problem;
        if (rc != MOSQ_ERR_SUCCESS) {
            problem = rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc);
        } else {
            while (!stopping) {
                rc = mosquitto_loop(mosq, LoopTimeoutMs, 1);
                if (connectedFlag) {
                    wasConnected = true;
                    retry = options.firstRetrySeconds;
                    pump();
                }
                if (refused) {
                    problem = lastRefusal;
                    break;
                }
                if (rc != MOSQ_ERR_SUCCESS) {
                    problem = rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno))
                                                   : mosquitto_strerror(rc);
                    break;
                }
                if (!connectedFlag && std::chrono::steady_clock::now() - started > ConnectTimeout) {
                    problem = "no answer from the broker";
                    break;
                }
            }
        }
        if (stopping) {
            std::string topic, payload;
            {
                std::lock_guard<std::mutex> lock(waitMutex);
                topic = finalTopic;
                payload = finalPayload;
            }
            if (connectedFlag) {
                if (!topic.empty())
                    mosquitto_publish(mosq, nullptr, topic.c_str(), int(payload.size()),
                                      payload.data(), 1, true);
                mosquitto_disconnect(mosq);
                // Writes what is queued, the DISCONNECT last; ends when the
                // connection is closed.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                while (mosquitto_loop(mosq, LoopTimeoutMs, 1) == MOSQ_ERR_SUCCESS &&
                       std::chrono::steady_clock::now() < until) {
                }
            }
            tearDown();
            break;
        }
        tearDown();
        const std::string lost = wasConnected ? "Connection to " + where() + " lost"
                                              : "Could not connect to " + where();
        wasConnected = false;
        setState(State::Retrying,
                 lost + (problem.empty() ? "" : ": " + problem) + "; retrying in " +
                     std::to_string(retry) + " s");
        wait(retry);
        retry = std::min(retry * 2, options.lastRetrySeconds);
    }
    setState(State::Stopped, "Disconnected from " + where());
}

void MqttConnection::onConnect(int rc)
{
    if (rc != 0) {
        lastRefusal = std::string("the broker refused the connection: ") + mosquitto_connack_string(rc);
        refused = true;
        return;
    }
    for (const std::string& topic : options.subscriptions)
        mosquitto_subscribe(mosq, nullptr, topic.c_str(), 1);
    // A plain store: a callback takes none of this object's locks that a
    // publishing thread holds while it calls the library.
    connectedFlag = true;
    setState(State::Connected, "Connected to " + where());
    if (handlers.connected)
        handlers.connected();
}

void MqttConnection::connectThunk(mosquitto*, void* self, int rc)
{
    static_cast<MqttConnection*>(self)->onConnect(rc);
}

void MqttConnection::disconnectThunk(mosquitto*, void* self, int)
{
    static_cast<MqttConnection*>(self)->connectedFlag = false;
}

void MqttConnection::publishThunk(mosquitto*, void* self, int mid)
{
    static_cast<MqttConnection*>(self)->onPublish(mid);
}

void MqttConnection::messageThunk(mosquitto*, void* self, const mosquitto_message* message)
{
    static_cast<MqttConnection*>(self)->onMessage(message);
}

void MqttConnection::onMessage(const mosquitto_message* message)
{
    if (!handlers.message || !message->topic)
        return;
    handlers.message(message->topic,
                     std::string(static_cast<const char*>(message->payload),
                                 message->payloadlen > 0 ? std::size_t(message->payloadlen) : 0));
}

// In a library callback: records what was written or acknowledged and calls
// nothing of the library (pump() sends what waits, after the callback).
void MqttConnection::onPublish(int mid)
{
    {
        std::lock_guard<std::mutex> lock(slotMutex);
        for (auto& entry : newestSlots) {
            if (entry.second.mid == mid) {
                entry.second.mid = 0;
                slotWritten = true;
                return;
            }
        }
    }
    std::lock_guard<std::mutex> lock(eventMutex);
    for (auto it = events.begin(); it != events.end(); ++it) {
        if (it->mid == mid) {
            events.erase(it);
            --eventsInFlight;
            return;
        }
    }
}

void MqttConnection::pump()
{
    {
        std::lock_guard<std::mutex> lock(slotMutex);
        if (slotWritten) {
            slotWritten = false;
            for (auto& entry : newestSlots) {
                Slot& slot = entry.second;
                if (slot.mid != 0 || !slot.waiting)
                    continue;
                const std::string payload = std::move(*slot.waiting);
                slot.waiting.reset();
                if (mosquitto_publish(mosq, &slot.mid, entry.first.c_str(), int(payload.size()),
                                      payload.data(), slot.qos, slot.retain) != MOSQ_ERR_SUCCESS)
                    slot.mid = 0;
            }
        }
    }
    std::lock_guard<std::mutex> lock(eventMutex);
    sendEvents();
}

void MqttConnection::forgetWaitingValues()
{
    std::lock_guard<std::mutex> lock(slotMutex);
    for (auto& entry : newestSlots) {
        entry.second.mid = 0;
        entry.second.waiting.reset();
    }
    slotWritten = false;
}

// The library object goes with its connection; what it held unacknowledged
// is sent again on the next one (at least once, as QoS 1 promises).
void MqttConnection::forgetHandedEvents()
{
    std::lock_guard<std::mutex> lock(eventMutex);
    for (Event& event : events)
        event.mid = 0;
    eventsInFlight = 0;
}

void MqttConnection::sendEvents()
{
    if (!connectedFlag)
        return;
    for (Event& event : events) {
        if (eventsInFlight >= EventWindow)
            return;
        if (event.mid != 0)
            continue;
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
    std::lock_guard<std::mutex> guard(mosqMutex);
    if (!connectedFlag)
        return; // not kept: the next value will be newer
    std::lock_guard<std::mutex> lock(slotMutex);
    Slot& slot = newestSlots[topic];
    slot.qos = qos;
    slot.retain = retain;
    if (slot.mid != 0) {
        slot.waiting = payload;
        return;
    }
    if (mosquitto_publish(mosq, &slot.mid, topic.c_str(), int(payload.size()), payload.data(), qos,
                          retain) != MOSQ_ERR_SUCCESS)
        slot.mid = 0;
}

bool MqttConnection::publishNow(const std::string& topic, const std::string& payload, int qos,
                                bool retain)
{
    std::lock_guard<std::mutex> guard(mosqMutex);
    if (!connectedFlag)
        return false;
    return mosquitto_publish(mosq, nullptr, topic.c_str(), int(payload.size()), payload.data(), qos,
                             retain) == MOSQ_ERR_SUCCESS;
}

void MqttConnection::queueEvent(const std::string& topic, const std::string& payload)
{
    std::lock_guard<std::mutex> guard(mosqMutex);
    std::lock_guard<std::mutex> lock(eventMutex);
    if (events.size() >= options.eventBound) {
        // The oldest not handed to the library yet makes room.
        auto oldest = std::find_if(events.begin(), events.end(), [](const Event& e) { return e.mid == 0; });
        if (oldest != events.end()) {
            events.erase(oldest);
            ++dropped;
        }
    }
    events.push_back(Event{topic, payload, 0});
    sendEvents();
}

std::size_t MqttConnection::pendingEvents() const
{
    std::lock_guard<std::mutex> lock(eventMutex);
    return events.size();
}
