/*
 * Soaks a server that lives in the calling process. The calling thread runs a Qt event loop in
 * which StopStartDriver stops and starts the target, while a ClientCrowd talks to it and reports
 * to a SoakLedger, which also learns from the driver when the server was down. Process figures are
 * taken before the crowd, at each stop and after the end. The phase passes when the ledger
 * verifies and the figures return to their reference. The target has to be started before the
 * crowd and the driver, and the crowd joined before the ledger is verified.
 */
#include "bench/soak/InProcessPhase.h"

#include "bench/soak/ClientCrowd.h"
#include "bench/ProcessProbe.h"
#include "bench/soak/SoakFigures.h"
#include "bench/SocketUtil.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include <unistd.h>

namespace {

// Nanoseconds in a millisecond: times here are nowNs() values, so 100 * Ms is a tenth of a second.
constexpr std::int64_t Ms = 1'000'000;

// Runs the event loop for a while so queued signals and deferred deletes
// of the server are handled.
void processEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A two-state machine, running or stopped, moved on by a 5 ms timer. It expects a target that is
// already running, and takes one process figure in each stop before it starts the target again.
class StopStartDriver
{
public:
    StopStartDriver(SoakTarget& target, std::uint16_t port, std::int64_t deadline,
                    SoakLedger& ledger, std::uint32_t seed)
        : target(target), port(port), deadline(deadline), ledger(ledger), random(seed)
    {
        nextToggle = sockutil::nowNs() + between(1000, 2500);
    }

    // Drives the target until the deadline and leaves it running.
    void run()
    {
        QEventLoop loop;
        QTimer tick;
        // The lambda refers to the local loop. The timer is declared after the loop and so is
        // destroyed first, which ends the connection while the loop still exists.
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (step())
                loop.quit();
        });
        tick.start(5);
        loop.exec();
    }

    // Filled together with stoppedAt, so one index names the same stop in both.
    std::vector<ProcessFigures> stoppedFigures;
    std::vector<std::int64_t> stoppedAt;
    std::vector<std::int64_t> stopDurations;
    int failedStarts = 0;

private:
    std::int64_t between(int lowMs, int highMs)
    {
        return std::uniform_int_distribution<std::int64_t>(lowMs, highMs)(random) * Ms;
    }

    // One look at the clock; true once the phase is over.
    bool step()
    {
        const std::int64_t now = sockutil::nowNs();
        // Samples go on while the target is stopped too. The first comes at once because
        // nextSample starts at 0.
        if (now >= nextSample) {
            target.sampleTick(sampleCount++);
            nextSample = now + 100 * Ms;
        }
        if (running) {
            // The deadline is looked at only while the target runs. A stop that is under way is
            // finished by a start first, which is how run() leaves the target running.
            if (now >= deadline)
                return true;
            if (now >= nextToggle) {
                stopBegan = now;
                target.stop();
                const std::int64_t stopped = sockutil::nowNs();
                stopDurations.push_back(stopped - stopBegan);
                running = false;
                // Counted from the end of stop(), so that even after a slow stop the event loop
                // has 200 ms for deferred deletes before the figure is read.
                figureDue = stopped + 200 * Ms;
                figureTaken = false;
                // The restart stays at least 50 ms behind the figure: a draw of 210 ms becomes 250
                // ms, a draw of 400 ms stays.
                nextToggle = std::max(stopped + between(200, 600), figureDue + 50 * Ms);
            }
            return false;
        }
        if (!figureTaken && now >= figureDue) {
            stoppedFigures.push_back(readProcessFigures(getpid()));
            stoppedAt.push_back(now);
            figureTaken = true;
        }
        // When a late tick finds both steps due, the figure above is still taken before the server
        // comes back.
        if (now >= nextToggle && figureTaken) {
            std::string error;
            if (!target.start(port, &error)) {
                // Only the first three failures go to the ledger, so a port that stays taken does
                // not flood it; the start is tried again after 100 ms.
                if (++failedStarts <= 3)
                    ledger.failure("the server did not start again: " + error);
                nextToggle = now + 100 * Ms;
                return false;
            }
            // The window spans from before stop() to after the successful start. Failed attempts
            // leave stopBegan alone and so widen the same window.
            ledger.addStopWindow(stopBegan, sockutil::nowNs());
            running = true;
            nextToggle = sockutil::nowNs() + between(1000, 2500);
        }
        return false;
    }

    SoakTarget& target;
    const std::uint16_t port;
    const std::int64_t deadline;
    SoakLedger& ledger;
    std::mt19937 random;
    bool running = true;
    bool figureTaken = true;
    std::int64_t nextToggle = 0;
    std::int64_t nextSample = 0;
    std::int64_t stopBegan = 0;
    std::int64_t figureDue = 0;
    int sampleCount = 0;
};

void printFigure(const char* label, const ProcessFigures& f)
{
    std::printf("    %-44s %s\n", label, f.describe().c_str());
}

} // namespace

bool runInProcessPhase(SoakTarget& target, double seconds, const SoakSettings& settings)
{
    std::printf("\nphase 1: %s in this process, stopped and started every 1-2.5 s, %d clients, "
                "%.0f s\n",
                target.name(), settings.clients, seconds);
    std::fflush(stdout);
    // One port for the whole phase: the clients keep this address across the restarts.
    const std::uint16_t port = sockutil::findFreePort();
    sockaddr_in address{};
    std::string error;
    if (port == 0 || !sockutil::resolve("127.0.0.1", port, address, &error) ||
        !target.start(port, &error)) {
        std::printf("    FAIL: cannot start the server: %s\n", error.c_str());
        return false;
    }
    processEventsFor(100);
    const ProcessFigures before = readProcessFigures(getpid());

    const std::int64_t begin = sockutil::nowNs();
    const std::int64_t deadline = begin + static_cast<std::int64_t>(seconds * 1e9);
    SoakLedger ledger(begin);
    ClientCrowd crowd;
    crowd.start(address, settings.clients, deadline, true, 0, settings.seed, ledger);
    StopStartDriver driver(target, port, deadline, ledger, settings.seed);
    driver.run();

    // The clients finish what they are doing (at most a 10 s wait each).
    const std::int64_t giveUp = sockutil::nowNs() + 30'000 * Ms;
    while (!crowd.finished() && sockutil::nowNs() < giveUp)
        processEventsFor(20);
    if (!crowd.finished()) {
        std::printf("    FAIL: clients still busy 30 s after the end; giving up\n");
        // Client threads still use the ledger and the crowd on this stack, so returning would
        // destroy both under them. _Exit runs no destructors and need not flush stdio, hence the
        // flush before it.
        std::fflush(stdout);
        std::_Exit(1);
    }
    crowd.join();
    processEventsFor(300);
    target.stop();
    processEventsFor(300);
    const ProcessFigures end = readProcessFigures(getpid());

    bool passed = ledger.verify();
    std::printf("    figures of this process (the %d client threads included while they run):\n",
                settings.clients);
    printFigure("before the clients (server listening):", before);
    if (!driver.stoppedFigures.empty()) {
        printFigure("first stop (server stopped, clients on):", driver.stoppedFigures.front());
        printFigure("last stop:", driver.stoppedFigures.back());
    }
    printFigure("end (clients gone, server stopped):", end);
    if (driver.stoppedFigures.size() > 2) {
        std::printf("    resident memory at each stop (MiB):");
        for (const ProcessFigures& f : driver.stoppedFigures)
            std::printf(" %.1f", f.rssKb / 1024.0);
        std::printf("\n");
    }
    if (!driver.stopDurations.empty()) {
        const auto longest =
            *std::max_element(driver.stopDurations.begin(), driver.stopDurations.end());
        std::int64_t sum = 0;
        for (std::int64_t d : driver.stopDurations)
            sum += d;
        std::printf("    %zu stops; stop() took %.1f ms on average, %.1f ms at most\n",
                    driver.stopDurations.size(), sum / 1e6 / driver.stopDurations.size(),
                    longest / 1e6);
    }
    ledger.print("    ");

    // Threads: every stop like the first, and the end like the start.
    // Memory: the last stop and the end like the first stop after a third
    // of the phase.
    std::string off;
    const auto& stops = driver.stoppedFigures;
    // An empty string means no difference; the loop ends at the first one found, and the later
    // checks are then skipped.
    for (std::size_t i = 0; i < stops.size() && off.empty(); ++i)
        off = compareThreads(stops.front(), stops[i]);
    if (off.empty())
        off = compareThreads(before, end);
    if (!stops.empty()) {
        std::size_t warm = 0;
        // Finds the first stop at or after a third of the phase: in 60 s, the first at 20 s or
        // later. Earlier stops may still show memory growing from first use.
        while (warm + 1 < stops.size() &&
               driver.stoppedAt[warm] < begin + static_cast<std::int64_t>(seconds / 3 * 1e9))
            ++warm;
        // The last stop would be compared with itself, so the one before it serves: with three
        // early stops, index 2 becomes 1. With a single stop only the comparison with the end says
        // anything.
        if (stops.size() > 1 && warm + 1 == stops.size())
            warm = stops.size() - 2;
        std::printf("    memory reference: stop %zu at %.1f s, %s\n", warm + 1,
                    ledger.secondsSinceStart(driver.stoppedAt[warm]),
                    stops[warm].describe().c_str());
        if (off.empty())
            off = compareMemory(stops[warm], stops.back());
        if (off.empty())
            off = compareMemory(stops[warm], end);
    }
    if (!off.empty()) {
        std::printf("    FAIL: figures did not come back: %s\n", off.c_str());
        passed = false;
    }
    std::printf("    phase 1: %s\n", passed ? "passed" : "FAILED");
    std::fflush(stdout);
    return passed;
}
