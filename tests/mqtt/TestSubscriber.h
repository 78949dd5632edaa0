#pragma once

// A subscriber of the test's own over libmosquitto: takes every message on
// the given filters, with its retain flag and QoS, in the order the broker
// delivered them.

#include <mosquitto.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTest>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mqtttest {

struct Received
{
    QString topic;
    QByteArray payload;
    bool retain = false;
    int qos = 0;
};

class TestSubscriber
{
public:
    // With a persistentId, the broker keeps the subscription and the QoS 1
    // messages for it while it is away (and across a persistent broker's restart).
    TestSubscriber(quint16 port, const QStringList& filters, const QString& user = {},
                   const QString& password = {}, const char* persistentId = nullptr)
    {
        mosquitto_lib_init();
        mosq = mosquitto_new(persistentId, persistentId == nullptr, this);
        mosquitto_reconnect_delay_set(mosq, 1, 1, false);
        if (!user.isEmpty())
            mosquitto_username_pw_set(mosq, user.toUtf8().constData(), password.toUtf8().constData());
        this->filters = filters;
        mosquitto_connect_callback_set(mosq, [](mosquitto* m, void* self, int rc) {
            auto* s = static_cast<TestSubscriber*>(self);
            if (rc != 0)
                return;
            for (const QString& f : s->filters)
                mosquitto_subscribe(m, nullptr, f.toUtf8().constData(), 1);
        });
        mosquitto_subscribe_callback_set(mosq, [](mosquitto*, void* self, int, int, const int*) {
            auto* s = static_cast<TestSubscriber*>(self);
            std::lock_guard<std::mutex> lock(s->mutex);
            ++s->subscribed;
        });
        mosquitto_message_callback_set(mosq, [](mosquitto*, void* self, const mosquitto_message* m) {
            auto* s = static_cast<TestSubscriber*>(self);
            std::lock_guard<std::mutex> lock(s->mutex);
            s->messages.push_back({QString::fromUtf8(m->topic),
                                   QByteArray(static_cast<const char*>(m->payload), m->payloadlen),
                                   m->retain, m->qos});
        });
        mosquitto_threaded_set(mosq, true);
        mosquitto_connect(mosq, "127.0.0.1", port, 30);
        // A thread of the test's own (not the library's), so that
        // ThreadSanitizer sees it start and end.
        loop = std::thread([this] { mosquitto_loop_forever(mosq, 100, 1); });
    }
    ~TestSubscriber()
    {
        mosquitto_disconnect(mosq);
        loop.join();
        mosquitto_destroy(mosq);
    }

    bool waitSubscribed(int timeoutMs = 5000)
    {
        return waitUntil([this] { return subscribed >= filters.size(); }, timeoutMs);
    }

    std::vector<Received> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }
    std::vector<Received> on(const QString& topic)
    {
        std::vector<Received> some;
        for (const Received& r : all())
            if (r.topic == topic)
                some.push_back(r);
        return some;
    }
    // Waits for a message on the topic (with the payload, if given).
    bool waitFor(const QString& topic, const QByteArray& payload = {}, int timeoutMs = 10000)
    {
        return waitUntil([&] {
            for (const Received& r : messages)
                if (r.topic == topic && (payload.isNull() || r.payload == payload))
                    return true;
            return false;
        }, timeoutMs);
    }
    bool waitCount(const QString& topic, std::size_t count, int timeoutMs = 10000)
    {
        return waitUntil([&] {
            std::size_t n = 0;
            for (const Received& r : messages)
                n += r.topic == topic;
            return n >= count;
        }, timeoutMs);
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        messages.clear();
    }

private:
    bool waitUntil(const std::function<bool()>& done, int timeoutMs)
    {
        for (int waited = 0;; waited += 10) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (done())
                    return true;
            }
            if (waited >= timeoutMs)
                return false;
            QTest::qWait(10);
        }
    }

    mosquitto* mosq = nullptr;
    std::thread loop;
    QStringList filters;
    std::mutex mutex;
    int subscribed = 0;
    std::vector<Received> messages;
};

} // namespace mqtttest
