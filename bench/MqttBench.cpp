/*
 * Finds what MQTT publishing costs Vantor by timing it twice, first with no extra settings and
 * then with an [mqtt] section that points at a private mosquitto. In the second run a libmosquitto
 * client inside the bench counts the messages and their latencies on the library's own thread; a
 * flag confines the counting to the timed window and a mutex guards the sums. The average payload
 * sizes from that run are the input of the bare-publisher floor, so the floor can only be measured
 * afterwards. The figures are printed last.
 */
#include "bench/MqttBench.h"

#include "bench/BenchMemoryFile.h"
#include "bench/LatencyStats.h"
#include "bench/MqttFloor.h"
#include "bench/ProcessProbe.h"
#include "bench/SocketUtil.h"
#include "bench/VantorInstance.h"
#include "tests/support/ChildProcess.h"

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include <unistd.h>

namespace {

// Owns the broker process and its temporary folder. The destructor ends the process before it
// removes the folder, which holds the configuration and the log. The folder name stays empty until
// mkdtemp succeeds, so a failed start deletes nothing.
struct Broker
{
    ChildProcess process;
    std::uint16_t port = 0;
    std::string folder;

    bool start()
    {
        char pattern[] = "/tmp/vantor-bench-broker-XXXXXX";
        if (!::mkdtemp(pattern))
            return false;
        folder = pattern;
        port = sockutil::findFreePort();
        // Started as root, mosquitto switches to an unprivileged account unless its configuration
        // names root, and mkdtemp opens the folder to its owner alone; hence the extra line for
        // effective user 0.
        std::ofstream conf(folder + "/broker.conf");
        // Nagle off also on the broker's side, as Vantor has it: else a
        // telemetry message that follows a race record waits for the
        // subscriber's delayed acknowledgement (25-40 ms).
        conf << "persistence false\nallow_anonymous true\nset_tcp_nodelay true\n"
             << (::geteuid() == 0 ? "user root\n" : "") << "listener " << port << " 127.0.0.1\n";
        // Closing flushes the text, which the broker reads as soon as it starts.
        conf.close();
        std::string error;
        if (!process.start("/usr/sbin/mosquitto", {"-c", folder + "/broker.conf"}, {},
                           folder + "/broker.log", &error)) {
            std::printf("\nmqtt: cannot start mosquitto: %s\n", error.c_str());
            return false;
        }
        // A started process is not yet a listening one. The pause lets it open its port, or exit
        // over a bad configuration, which running() then reports.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return process.running();
    }
    ~Broker()
    {
        process.terminate(3000);
        if (!folder.empty())
            std::system(("rm -rf '" + folder + "'").c_str());
    }
};

// Takes the bridge's telemetry and race messages; the telemetry's
// BenchStamp against the time of receipt.
struct Subscriber
{
    mosquitto* mosq = nullptr;
    // Guards the latencies and the four sums, which the library's thread writes and runMqttBench()
    // reads.
    std::mutex mutex;
    LatencyStats latency;
    // Atomic because measure() sets it on the bench's thread while take() reads it on the
    // library's thread before locking.
    std::atomic<bool> measuring{false};
    long telemetry = 0, race = 0;
    long long telemetryBytes = 0, raceBytes = 0;

    bool start(std::uint16_t port)
    {
        mosquitto_lib_init();
        // The object's own address goes to the callbacks as user data, so a Subscriber must stay
        // where it is once started.
        mosq = mosquitto_new("vantor-bench-subscriber", true, this);
        // Subscribing on each accepted connection, not once after connecting, also restores the
        // subscription after a reconnect, since a clean session keeps none.
        mosquitto_connect_callback_set(mosq, [](mosquitto* m, void*, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, "bench/car/#", 0);
        });
        mosquitto_message_callback_set(mosq, [](mosquitto*, void* self, const mosquitto_message* m) {
            static_cast<Subscriber*>(self)->take(m);
        });
        if (mosquitto_connect(mosq, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS)
            return false;
        // Success here does not mean the subscription is in place: the broker's answer is handled
        // on the loop thread. The settling time in measure() covers the gap.
        return mosquitto_loop_start(mosq) == MOSQ_ERR_SUCCESS;
    }
    void take(const mosquitto_message* m)
    {
        // Read before the copies and the lock, so that their time does not count as latency.
        const std::int64_t arrived = sockutil::nowNs();
        if (!measuring)
            return;
        const std::string topic = m->topic;
        // The payload has no terminating zero; the copy gives strtod() one to stop at.
        const std::string body(static_cast<const char*>(m->payload), std::size_t(m->payloadlen));
        std::lock_guard<std::mutex> lock(mutex);
        if (topic == "bench/car/telemetry") {
            ++telemetry;
            telemetryBytes += m->payloadlen;
            // The offset 13 is the length of the key with its quotes and colon. A message without
            // the key still counts in the rate and size, so there can be fewer latency samples
            // than messages.
            const std::size_t at = body.find("\"BenchStamp\":");
            if (at != std::string::npos)
                latency.add(arrived - std::int64_t(std::strtod(body.c_str() + at + 13, nullptr)));
        } else if (topic == "bench/car/race") {
            ++race;
            raceBytes += m->payloadlen;
        }
    }
    ~Subscriber()
    {
        if (!mosq)
            return;
        // The loop thread calls back into this object and uses the handle, so it has to end before
        // the handle is destroyed.
        mosquitto_disconnect(mosq);
        mosquitto_loop_stop(mosq, true);
        mosquitto_destroy(mosq);
    }
};

// The topic prefix must match the subscription and the two topic names compared in take();
// otherwise the run would count no messages.
std::string mqttSettings(std::uint16_t brokerPort, const MqttBenchOptions& o)
{
    std::string vars;
    for (int i = 0; i < benchmemory::kVars; ++i)
        vars += (i ? "," : "") + benchmemory::varName(i);
    return "[mqtt]\nenabled=true\nhost=127.0.0.1\nport=" + std::to_string(brokerPort) +
           "\ntopicprefix=bench/car\ntelemetryhz=" + std::to_string(o.telemetryHz) +
           "\nracehz=" + std::to_string(o.raceHz) + "\ntelemetryvars=" + vars +
           "\nhomeassistant=false\n";
}

struct Run
{
    double cpuShare = -1;    // of one core
    double threadShare = -1; // the MQTT thread's
};

// Vantor with or without the bridge, the bench as its simulator.
bool measure(const MqttBenchOptions& o, const std::string& extraSettings, Subscriber* subscriber,
             Run& run)
{
    VantorInstance::Options vo;
    vo.vantorProgram = o.vantorProgram;
    vo.vantorLog = "/dev/null";
    vo.tag = "vantor-bench-mqtt";
    vo.extraSettings = extraSettings;
    VantorInstance vantor(vo);
    std::string error;
    if (!vantor.start(&error)) {
        std::printf("mqtt: cannot start vantor: %s\n", error.c_str());
        return false;
    }
    benchmemory::MemoryWriter writer;
    if (!writer.create(vantor.profile().runtimeDir())) {
        std::printf("mqtt: cannot write the memory file\n");
        return false;
    }
    // Held in an optional so that reset() can end the publishing before Vantor is stopped.
    std::optional<benchmemory::PacedPublisher> simulator(std::in_place, writer);
    // The feed opens the file, the bridge connects.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const pid_t pid = vantor.process().pid();
    if (subscriber)
        subscriber->measuring = true;
    // These counters run from the start of the process, so only the difference over the window
    // says anything. Without a thread of that name both readings are 0, and so is its share.
    const double cpuBefore = processCpuSeconds(pid);
    const double threadBefore = threadCpuSeconds(pid, "mqtt");
    const std::int64_t start = sockutil::nowNs();
    std::this_thread::sleep_for(std::chrono::milliseconds(int(o.seconds * 1000)));
    const double cpuAfter = processCpuSeconds(pid);
    const double threadAfter = threadCpuSeconds(pid, "mqtt");
    // The real elapsed time is the divisor, as a sleep may overrun. For example, 0.15 s of CPU
    // over 5.0 s gives 0.03, printed as 3.00%.
    const double wall = double(sockutil::nowNs() - start) / 1e9;
    if (subscriber)
        subscriber->measuring = false;
    simulator.reset();
    run.cpuShare = (cpuAfter - cpuBefore) / wall;
    run.threadShare = (threadAfter - threadBefore) / wall;
    // Asked before stop(), after which the answer would say nothing about the run. A Vantor that
    // died inside the window makes the run fail.
    const bool alive = vantor.process().running();
    vantor.stop();
    return alive && cpuBefore >= 0 && cpuAfter >= 0;
}

} // namespace

bool runMqttBench(const MqttBenchOptions& o)
{
    std::printf("\nMQTT: telemetry at %d Hz (%d variables) and the race record at %d Hz through a "
                "local mosquitto, %.1f s per run\n",
                o.telemetryHz, benchmemory::kVars, o.raceHz, o.seconds);
    Broker broker;
    if (!broker.start()) {
        std::printf("mqtt: no broker\n");
        return false;
    }
    Run without, with;
    if (!measure(o, std::string(), nullptr, without))
        return false;
    Subscriber subscriber;
    if (!subscriber.start(broker.port)) {
        std::printf("mqtt: the subscriber cannot connect\n");
        return false;
    }
    if (!measure(o, mqttSettings(broker.port, o), &subscriber, with))
        return false;

    // A message that passed the check of the flag just before it was cleared may still be adding
    // itself, so the sums are read under the lock.
    std::unique_lock<std::mutex> lock(subscriber.mutex);
    const auto average = [](long long bytes, long count) { return count ? std::size_t(bytes / count) : 0; };
    const std::size_t telemetrySize = average(subscriber.telemetryBytes, subscriber.telemetry);
    const std::size_t raceSize = average(subscriber.raceBytes, subscriber.race);
    lock.unlock();
    // At most 20 s for each of its two phases, so a long run adds up to about 40 s here.
    const MqttFloor floor =
        measureMqttFloor(broker.port, o.telemetryHz, o.raceHz, telemetrySize, raceSize, std::min(o.seconds, 20.0));
    lock.lock();
    std::printf("%-28s %8s\n", "vantor", "CPU");
    std::printf("%-28s %7.2f%%\n", "without MQTT", without.cpuShare * 100);
    std::printf("%-28s %7.2f%%\n", "with MQTT", with.cpuShare * 100);
    std::printf("%-28s %+7.2f%% of a core (goal: at most +1%%)\n", "difference",
                (with.cpuShare - without.cpuShare) * 100);
    std::printf("%-28s %7.2f%% (%.2f%% without MQTT)\n", "the mqtt thread", with.threadShare * 100,
                without.threadShare * 100);
    std::printf("%-28s %7.2f%% (its wake-ups alone %.2f%%)\n", "floor: a bare publisher", floor.publisher * 100,
                floor.wakeUpsAlone * 100);
    const double seconds = o.seconds;
    std::printf("telemetry: %.1f msg/s, %.0f bytes each; race: %.1f msg/s, %.0f bytes each\n",
                double(subscriber.telemetry) / seconds,
                subscriber.telemetry ? double(subscriber.telemetryBytes) / double(subscriber.telemetry) : 0.0,
                double(subscriber.race) / seconds,
                subscriber.race ? double(subscriber.raceBytes) / double(subscriber.race) : 0.0);
    std::printf("publication -> subscriber: median %s, p99 %s, max %s (%zu samples)\n",
                formatDuration(subscriber.latency.median()).c_str(),
                formatDuration(subscriber.latency.percentile(99)).c_str(),
                formatDuration(subscriber.latency.max()).c_str(), subscriber.latency.count());
    // One telemetry message is enough for success; missing race messages or a missing floor show
    // only in the printed figures.
    return subscriber.telemetry > 0;
}
