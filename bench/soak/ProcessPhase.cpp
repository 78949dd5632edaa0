/*
 * Soaks vantor as a separate process, reading its thread and memory figures by pid. A short
 * warm-up round of clients comes first, then a long one, and the figures after both are compared
 * once the clients are gone. runRound restarts vantor-sim under the clients and watches that
 * vantor lives, while subscribers stay connected through both rounds if telemetry was seen to
 * change. checkPushes stops and restarts vantor-sim itself, so it runs only after the last figures
 * are read. Both rounds write to one ledger and share one restart schedule.
 */
#include "bench/soak/ProcessPhase.h"

#include "bench/ProcessProbe.h"
#include "bench/SocketUtil.h"
#include "bench/VantorInstance.h"
#include "bench/soak/ClientCrowd.h"
#include "bench/soak/SoakFigures.h"
#include "bench/soak/SoakSubscribers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

namespace {

constexpr std::int64_t Ms = 1'000'000;

// The defaults also stand for a round that was not run: when vantor dies in the warm-up, the
// second result stays at "alive, no restarts" and the first one decides.
struct RoundResult
{
    bool vantorAlive = true;
    int simRestarts = 0;
    int simCrashes = 0;
};

// Runs the clients until `deadline`, restarting vantor-sim every 2-4 s (the
// schedule runs on across rounds) and watching that vantor stays up.
RoundResult runRound(VantorInstance& vantor, SoakLedger& ledger, const SoakSettings& settings,
                     std::int64_t deadline, int longStalls, std::uint32_t seed,
                     std::int64_t& nextRestart)
{
    RoundResult result;
    std::mt19937 random(seed);
    // Takes milliseconds and returns nanoseconds, ready to add to nowNs().
    auto between = [&](int low, int high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random) * Ms;
    };
    ClientCrowd crowd;
    crowd.start(vantor.address(), settings.clients, deadline, true, longStalls, seed, ledger);
    while (!crowd.finished()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!vantor.process().running()) {
            result.vantorAlive = false;
            break;
        }
        const std::int64_t now = sockutil::nowNs();
        // No restart begins after the deadline, when clients only finish what they have begun.
        // Without a simulator program the whole branch is skipped.
        if (now < deadline && now >= nextRestart && !vantor.simulatorProgram().empty()) {
            // Has to be asked before stopSimulator(), after which an exit of its own could not be
            // told from the stop made here.
            if (!vantor.simulatorRunning() && vantor.simulator().endedOnItsOwn())
                ++result.simCrashes;
            vantor.stopSimulator();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::string error;
            if (!vantor.startSimulator(&error))
                ledger.failure("cannot restart vantor-sim: " + error);
            ++result.simRestarts;
            // Counted from the end of the restart, so its 300 ms gap does not shorten the 2-4 s
            // that vantor-sim runs.
            nextRestart = sockutil::nowNs() + between(2000, 4000);
        }
    }
    if (!result.vantorAlive) {
        std::printf("    FAIL: vantor %s while the clients ran\n",
                    vantor.process().endDescription().c_str());
        std::fflush(stdout);
        // Clients now see refused connects until their deadline; let them end.
    }
    // The clients write to the ledger and are owned by the local crowd, so they must have ended
    // before this returns, also when vantor died.
    crowd.join();
    return result;
}

// Waits until pushes have come within the last `quietMs` (expectPushes) or
// none has come for that long; false when timeoutMs passes first.
bool waitForPushes(const SoakSubscribers& subscribers, bool expectPushes, int quietMs,
                   int timeoutMs)
{
    const std::int64_t start = sockutil::nowNs();
    const std::int64_t end = start + timeoutMs * Ms;
    const std::uint64_t before = subscribers.pushes();
    for (;;) {
        const std::int64_t now = sockutil::nowNs();
        // One push beyond the count at entry is enough; quietMs plays no part in this case.
        if (expectPushes && subscribers.pushes() > before)
            return true;
        // Quiet counts from entry at the earliest. If the last push came 5 s before the call and
        // quietMs is 1500, this still watches for 1.5 s instead of returning at once.
        if (!expectPushes && now - std::max(start, subscribers.lastPushNs()) >= quietMs * Ms)
            return true;
        if (now >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// With vantor-sim running pushes come; once it is gone they stop; when it is
// back they come again. Also checks the rate limit of the slower subscriber.
bool checkPushes(VantorInstance& vantor, const SoakSubscribers& subscribers,
                 std::int64_t subscribedAt)
{
    bool ok = true;
    // The condition is worked out before the call, so a failed check does not keep the later ones
    // from running.
    auto verdict = [&ok](const char* what, bool good) {
        std::printf("    subscribers: %s: %s\n", what, good ? "yes" : "NO");
        ok = ok && good;
    };
    // The count is read before the clock, so a push that arrives in between cannot make the rate
    // look too high.
    const std::uint64_t limited = subscribers.limitedPushes();
    const double seconds = double(sockutil::nowNs() - subscribedAt) / 1e9;
    std::printf("    subscribers: %llu pushed frames read over %.1f s (rate-limited one: %llu at "
                "%d Hz), one subscriber never read\n",
                static_cast<unsigned long long>(subscribers.pushes()), seconds,
                static_cast<unsigned long long>(limited), SoakSubscribers::LimitedHz);
    verdict("pushes keep coming while vantor-sim runs", waitForPushes(subscribers, true, 0, 10000));
    // Generous: the limit applies per sample, the slack covers the edges.
    verdict("the rate-limited subscriber stays within its rate",
            double(limited) <= SoakSubscribers::LimitedHz * seconds * 1.5 + 5);
    vantor.stopSimulator();
    verdict("pushes stop while vantor-sim is gone", waitForPushes(subscribers, false, 1500, 15000));
    std::string error;
    const bool restarted = vantor.startSimulator(&error);
    if (!restarted)
        std::printf("    cannot restart vantor-sim: %s\n", error.c_str());
    // After a failed start the wait is skipped, as no push could come within its 15 s.
    verdict("pushes come back with vantor-sim",
            restarted && waitForPushes(subscribers, true, 0, 15000));
    const std::string problem = subscribers.problem();
    if (!problem.empty())
        std::printf("    FAIL: %s\n", problem.c_str());
    return ok && problem.empty();
}

void printFigure(const char* label, const ProcessFigures& f)
{
    std::printf("    %-44s %s\n", label, f.describe().c_str());
}

} // namespace

bool runProcessPhase(double seconds, const SoakSettings& settings)
{
    std::printf("\nphase 2: the vantor program, vantor-sim restarted every 2-4 s, %d clients, "
                "%.0f s\n",
                settings.clients, seconds);
    std::fflush(stdout);
    VantorInstance::Options options;
    options.vantorProgram = settings.vantorProgram;
    options.simProgram = settings.simProgram;
    options.simArgs = settings.simArgs;
    options.vantorLog = "/dev/null";
    options.tag = "vantor-soak";
    VantorInstance vantor(options);
    std::string error;
    if (!vantor.start(&error)) {
        std::printf("    FAIL: cannot start vantor: %s\n", error.c_str());
        return false;
    }
    bool passed = true;
    // Set only when telemetry was seen to change; without that the subscribers would wait for
    // pushes that do not come.
    bool samplesFlow = false;
    if (!settings.simProgram.empty()) {
        if (!vantor.startSimulator(&error)) {
            std::printf("    FAIL: cannot start vantor-sim: %s\n", error.c_str());
            return false;
        }
        const bool moving = waitForTelemetryChange(vantor.address(), 15000);
        samplesFlow = moving;
        // An empty DISPLAY counts as none. Without a display unmoving telemetry is accepted and
        // the phase goes on without subscribers.
        const bool haveDisplay = std::getenv("DISPLAY") && *std::getenv("DISPLAY");
        std::printf("    telemetry from vantor-sim reaches the clients: %s\n",
                    moving        ? "yes"
                    : haveDisplay ? "NO"
                                  : "no (no DISPLAY: no window to find)");
        if (!moving && haveDisplay) {
            std::printf("    FAIL: telemetry did not change within 15 s of vantor-sim starting\n");
            passed = false;
        }
    } else {
        std::printf("    no vantor-sim given: telemetry stays at its initial values\n");
    }
    // Subscribers only where samples flow; they stay through both rounds so
    // that the figures below include the one that never reads.
    SoakSubscribers subscribers;
    const bool withSubscribers = samplesFlow;
    std::int64_t subscribedAt = 0;
    if (withSubscribers) {
        if (!subscribers.start(vantor.address(), &error)) {
            std::printf("    FAIL: subscribers: %s\n", error.c_str());
            // The rounds still run after this, but checkPushes is skipped because passed is
            // already false.
            passed = false;
        }
        subscribedAt = sockutil::nowNs();
    }
    const pid_t pid = vantor.process().pid();
    // Read with the subscribers already connected, so that what they cost the server is part of
    // the reference and not taken for growth.
    const ProcessFigures start = readProcessFigures(pid);

    const std::int64_t begin = sockutil::nowNs();
    // The warm-up takes 30 % of the time: of 60 s, 18 s go to it and 42 s to the second round.
    const std::int64_t warmEnd = begin + static_cast<std::int64_t>(seconds * 0.3e9);
    const std::int64_t end = begin + static_cast<std::int64_t>(seconds * 1e9);
    SoakLedger ledger(begin);
    // Two clients stall past the server's read limit when the round is long enough.
    const int longStalls = (end - warmEnd) > 17'000 * Ms ? 2 : 0;

    std::int64_t nextRestart = begin + 2000 * Ms;
    RoundResult warm = runRound(vantor, ledger, settings, warmEnd, 0, settings.seed, nextRestart);
    const ProcessFigures afterWarm = waitForSettledFigures(pid, start.threads, 10000);
    RoundResult main{};
    // Another seed, so the second round does not repeat the draws of the warm-up.
    if (warm.vantorAlive)
        main = runRound(vantor, ledger, settings, end, longStalls, settings.seed + 1, nextRestart);
    const ProcessFigures last = waitForSettledFigures(pid, start.threads, 10000);
    passed = warm.vantorAlive && main.vantorAlive && passed;
    if (withSubscribers && passed)
        passed = checkPushes(vantor, subscribers, subscribedAt);
    subscribers.stop();

    vantor.stopSimulator();
    std::printf("    figures of vantor (pid %d):\n", int(pid));
    printFigure("start (server up, no clients):", start);
    printFigure("after the warm-up round, clients gone:", afterWarm);
    printFigure("end, clients gone:", last);
    std::printf("    log lines the clients made the server write (202, 203, connections and "
                "more): about %llu\n",
                static_cast<unsigned long long>(ledger.logLines));
    std::printf("    vantor-sim restarts %d (ended by itself before a restart %d)\n",
                warm.simRestarts + main.simRestarts, warm.simCrashes + main.simCrashes);
    // verify() stands on the left so that it runs even when the phase has already failed.
    passed = ledger.verify() && passed;
    ledger.print("    ");

    if (warm.vantorAlive && main.vantorAlive) {
        // Threads must match the start, but memory is compared with the state after the warm-up,
        // so that what the server allocates on first use does not count as growth.
        std::string off = compareThreads(start, afterWarm);
        if (off.empty())
            off = compareThreads(start, last);
        if (off.empty())
            off = compareMemory(afterWarm, last);
        if (!off.empty()) {
            std::printf("    FAIL: figures did not come back: %s\n", off.c_str());
            passed = false;
        }
    }
    // Catches a vantor that ended after the rounds, for example during checkPushes. The reason is
    // printed only if runRound has not already done so.
    if (!vantor.process().running()) {
        if (warm.vantorAlive && main.vantorAlive)
            std::printf("    FAIL: vantor %s\n", vantor.process().endDescription().c_str());
        passed = false;
    }
    vantor.stop();
    std::printf("    phase 2: %s\n", passed ? "passed" : "FAILED");
    std::fflush(stdout);
    return passed;
}
