#include "bench/MqttFloor.h"

#include <mosquitto.h>

#include <algorithm>
#include <string>
#include <thread>

#include <time.h>

namespace {

double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void addNs(timespec& t, long ns)
{
    t.tv_nsec += ns;
    while (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
}

// Whether a rate of `rate` a second has a message at this of `hz` wakes a second.
bool due(long wake, int rate, int hz)
{
    return rate > 0 && (wake == 0 || wake * rate / hz != (wake - 1) * rate / hz);
}

// Wakes `hz` times a second for `seconds`, calling work(wake) each time;
// the thread's CPU share over it.
template <typename Work>
double pacedShare(int hz, double seconds, Work work)
{
    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    const double before = threadCpuSeconds();
    const long wakes = long(hz * seconds);
    for (long wake = 0; wake < wakes; ++wake) {
        addNs(next, 1000000000L / hz);
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        work(wake);
    }
    return (threadCpuSeconds() - before) / seconds;
}

MqttFloor measureInThisThread(std::uint16_t port, int telemetryHz, int raceHz, std::size_t telemetryBytes,
                              std::size_t raceBytes, double seconds)
{
    MqttFloor floor;
    const int hz = std::max(telemetryHz, raceHz);
    if (hz <= 0)
        return floor;
    mosquitto* mosq = mosquitto_new("vantor-bench-floor", true, nullptr);
    if (!mosq)
        return floor;
    if (mosquitto_connect(mosq, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS) {
        for (int i = 0; i < 10; ++i)
            mosquitto_loop(mosq, 50, 1); // the broker's CONNACK
        const std::string telemetry(telemetryBytes, 'x');
        const std::string race(raceBytes, 'x');
        // The same topics as the bridge's, so the broker forwards them to
        // the subscriber as it does the bridge's (which is not measuring).
        floor.publisher = pacedShare(hz, seconds, [&](long wake) {
            if (due(wake, telemetryHz, hz))
                mosquitto_publish(mosq, nullptr, "bench/car/telemetry", int(telemetry.size()),
                                  telemetry.data(), 0, false);
            if (due(wake, raceHz, hz))
                mosquitto_publish(mosq, nullptr, "bench/car/race", int(race.size()), race.data(), 0, false);
            if (wake % hz == 0)
                mosquitto_loop(mosq, 0, 1); // keep-alive, and what the broker sent
        });
        floor.wakeUpsAlone = pacedShare(hz, seconds, [](long) {});
        mosquitto_disconnect(mosq);
    }
    mosquitto_destroy(mosq);
    return floor;
}

} // namespace

MqttFloor measureMqttFloor(std::uint16_t port, int telemetryHz, int raceHz, std::size_t telemetryBytes,
                           std::size_t raceBytes, double seconds)
{
    MqttFloor floor;
    std::thread([&] {
        floor = measureInThisThread(port, telemetryHz, raceHz, telemetryBytes, raceBytes, seconds);
    }).join();
    return floor;
}
