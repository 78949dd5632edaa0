// vantor-bench: load generator for Vantor's client protocol (see README.md).

#include "bench/BaselineProcess.h"
#include "bench/BenchOptions.h"
#include "bench/BlockingClient.h"
#include "bench/ConnectionSet.h"
#include "bench/LoadRunner.h"
#include "bench/PacedCpu.h"
#include "bench/PacedLatency.h"
#include "bench/ProcessProbe.h"
#include "bench/MqttBench.h"
#include "bench/PushLatency.h"
#include "bench/RaceModelBench.h"
#include "bench/SocketUtil.h"
#include "bench/VantorInstance.h"
#include "protocol/CommandCode.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// One request mix at one connection count. main creates it empty, measureStep fills it and
// printRatios reads it. vantor stays unset when that server was not measured.
struct Step
{
    RequestMix mix;
    int connections;
    std::optional<LoadResult> vantor; // every round's together
    LoadResult baseline;
    // Vantor/baseline in each round that measured both.
    std::vector<double> throughputRatios;
    // Pushed together with throughputRatios, so both have the same length and printRatios tests
    // only the other one for being empty.
    std::vector<double> latencyRatios;
};

// Set by a step that goes wrong and not cleared again: later measurements still run, and finish()
// turns it into exit code 1.
bool failed = false;

// Prints one table row and also judges it: a single error, or no completed request at all, fails
// the whole run.
void printRow(const char* server, RequestMix mix, const LoadResult& r)
{
    std::printf("%-8s %6d  %-9s %11.0f %10s %10s %10s %7llu\n", mixName(mix), r.connections, server,
                r.requestsPerSecond(), formatDuration(r.latency.median()).c_str(),
                formatDuration(r.latency.percentile(99)).c_str(),
                formatDuration(r.latency.max()).c_str(), static_cast<unsigned long long>(r.errors));
    if (r.errors > 0)
        std::printf("         first error: %s\n", r.firstError.c_str());
    if (r.errors > 0 || r.completed == 0)
        failed = true;
    // stdout is block buffered when it goes to a file or pipe; flushing shows each row as soon as
    // it is printed.
    std::fflush(stdout);
}

// On failure it prints a line in place of the figures and marks the run failed, so a caller only
// has to skip the measurement.
bool openSet(ConnectionSet& set, const sockaddr_in& address, RequestMix mix, int connections,
             const char* server)
{
    std::string error;
    if (set.open(address, connections, 15000, &error))
        return true;
    std::printf("%-8s %6d  %-9s cannot open the connections: %s\n", mixName(mix), connections,
                server, error.c_str());
    failed = true;
    return false;
}

// Both servers, each on connections of its own opened once, in short rounds
// that take turns (Vantor first, then the baseline first, and so on): a
// stretch of noise on the machine falls on both and on one round's ratio,
// not on a whole step of one of them. False when the baseline could not be
// measured.
bool measureStep(const sockaddr_in* vantorAddress, const sockaddr_in& baselineAddress,
                 const BenchOptions& o, Step& step)
{
    ConnectionSet vantorSet, baselineSet;
    const bool withVantor =
        vantorAddress && openSet(vantorSet, *vantorAddress, step.mix, step.connections, "vantor");
    // Nothing has been measured at this point, so main can drop the step. A vantor set that fails
    // to open does not end the step: the baseline is then measured alone.
    if (!openSet(baselineSet, baselineAddress, step.mix, step.connections, "baseline"))
        return false;
    // The time option covers all the rounds of one server: 3 s in 6 rounds gives 0.5 s a round,
    // and about 6 s for a step with both servers.
    const double roundSeconds = o.seconds / o.rounds;
    LoadResult vantorTotal;
    for (int round = 0; round < o.rounds; ++round) {
        LoadResult vantor, baseline;
        const bool vantorFirst = round % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            // Round 0 has vantorFirst true: turn 0 runs vantor, turn 1 the baseline. Round 1 has
            // it false: turn 0 fails the comparison and runs the baseline, turn 1 runs vantor.
            if ((turn == 0) == vantorFirst) {
                if (withVantor)
                    vantor = runLoad(vantorSet, step.mix, roundSeconds, o.clientThreads);
            } else {
                baseline = runLoad(baselineSet, step.mix, roundSeconds, o.clientThreads);
            }
        }
        // Both baseline figures are divisors below. A round in which the baseline completed
        // nothing adds no ratio, though its results still go into the totals.
        if (withVantor && baseline.requestsPerSecond() > 0 && baseline.latency.median() > 0) {
            // 30000 requests/s against 40000 gives 0.75; a median of 60 us against 40 us gives a
            // latency ratio of 1.5.
            step.throughputRatios.push_back(vantor.requestsPerSecond() /
                                            baseline.requestsPerSecond());
            step.latencyRatios.push_back(double(vantor.latency.median()) /
                                         double(baseline.latency.median()));
        }
        // Without vantor this adds an empty result, and the total is not stored in the step.
        vantorTotal.add(vantor);
        step.baseline.add(baseline);
    }
    if (withVantor) {
        step.vantor = std::move(vantorTotal);
        printRow("vantor", step.mix, *step.vantor);
    }
    printRow("baseline", step.mix, step.baseline);
    return true;
}

// Works from the ratios of single rounds, not from the totals, so one disturbed round widens the
// range but hardly moves the median: 0.80, 0.82 and 0.40 give 0.80 with the range 0.40-0.82.
void printRatios(const std::vector<Step>& steps, int rounds)
{
    std::printf("\nratio vantor/baseline (throughput: higher is better; median latency: lower "
                "is better)\n");
    std::printf("the median of %d rounds that took turns, each round's ratio from both servers' "
                "figures of that round; the rounds' range in brackets\n",
                rounds);
    std::printf("%-8s %6s  %11s %15s  %15s %15s\n", "load", "conns", "throughput",
                "median latency", "throughput in", "latency in");
    for (const Step& s : steps) {
        // Leaves out steps where vantor could not be opened or no round gave a usable baseline,
        // which have no ratio to show.
        if (!s.vantor || s.throughputRatios.empty())
            continue;
        const RoundSpread throughput = spreadOf(s.throughputRatios);
        const RoundSpread latency = spreadOf(s.latencyRatios);
        std::printf("%-8s %6d  %11.3f %15.2f    [%5.3f-%5.3f]     [%4.2f-%4.2f]\n", mixName(s.mix),
                    s.connections, throughput.median, latency.median, throughput.low,
                    throughput.high, latency.low, latency.high);
    }
}

// Reads the process figures three times: before the connections, while they are open and after
// they closed. The pid must belong to the server at address, or the figures say nothing about the
// connections.
void measureIdleConnections(const sockaddr_in& address, pid_t pid, int count)
{
    std::printf("\nmemory and threads of vantor (pid %d) with %d idle connections\n", int(pid),
                count);
    const ProcessFigures before = readProcessFigures(pid);
    std::printf("  before:             %s\n", before.describe().c_str());
    ConnectionSet idle;
    std::string error;
    if (!idle.open(address, count, 30000, &error)) {
        std::printf("  cannot open them: %s\n", error.c_str());
        failed = true;
        return;
    }
    // Let every connection thread reach its idle wait.
    const ProcessFigures open = waitForSettledFigures(pid, 0, 1000);
    std::printf("  %5d open:         %s\n", count, open.describe().c_str());
    idle.closeAll();
    // The thread count from before the connections is passed to this wait, so the first reading
    // has to be taken before idle.open.
    const ProcessFigures after = waitForSettledFigures(pid, before.threads, 10000);
    std::printf("  after they closed:  %s\n", after.describe().c_str());
}

// Together with PacedHz this makes 20 x 60 = 1200 pairs of 207 and 208 a second, the same for both
// servers.
constexpr int PacedClients = 20;
constexpr int PacedHz = 60;

// CPU of both servers under the light load of a typical overlay setup.
void measurePacedCpuOfBoth(const sockaddr_in& vantorAddress, pid_t vantorPid,
                           const sockaddr_in& baselineAddress, pid_t baselinePid, double seconds)
{
    std::printf("\nCPU with %d clients each sending 207 then 208 at %d Hz for %.1f s "
                "(share of one core)\n",
                PacedClients, PacedHz, seconds);
    std::string error;
    const double vantor =
        measurePacedCpu(vantorAddress, vantorPid, PacedClients, PacedHz, seconds, &error);
    // A negative result stands for failure. The baseline is not tried after vantor failed, so
    // error still holds the reason of the first failure when it is printed.
    const double base = vantor < 0 ? -1
                                   : measurePacedCpu(baselineAddress, baselinePid, PacedClients,
                                                     PacedHz, seconds, &error);
    if (vantor < 0 || base < 0) {
        std::printf("  failed: %s\n", error.c_str());
        failed = true;
        return;
    }
    // A baseline share of 0 would be a division by zero; the ratio is printed as 0.00 then.
    std::printf("  vantor %.1f%%  baseline %.1f%%  ratio %.2f\n", vantor, base,
                base > 0 ? vantor / base : 0.0);
}

void printLatency(const char* label, const LatencyStats& s)
{
    std::printf("  %-34s median %9s  p99 %9s  max %9s  (%zu requests)\n", label,
                formatDuration(s.median()).c_str(), formatDuration(s.percentile(99)).c_str(),
                formatDuration(s.max()).c_str(), s.count());
}

// Measures the same paced requests twice, first without the simulator and then with it running.
// The quiet run has to come first, because starting the simulator is what sets off the copying.
void measureCopyContention(VantorInstance& vantor, const BenchOptions& o)
{
    std::printf("\n207 latency on an otherwise idle connection, one request every %d ms for "
                "%.1f s\n",
                o.latencyIntervalMs, o.latencySeconds);
    LatencyStats quiet, copying;
    std::string error;
    if (!measurePacedLatency(vantor.address(), o.latencySeconds, o.latencyIntervalMs, quiet,
                             &error)) {
        std::printf("  no copying: failed: %s\n", error.c_str());
        failed = true;
        return;
    }
    printLatency("no copying (no vantor-sim):", quiet);
    if (!vantor.startSimulator(&error)) {
        std::printf("  cannot start vantor-sim: %s\n", error.c_str());
        failed = true;
        return;
    }
    // The program looks for the simulator once a second; the sampler copies
    // into the server only from then on, so wait until telemetry moves.
    if (!waitForTelemetryChange(vantor.address(), 15000)) {
        std::printf("  skipped: telemetry did not change within 15 s after vantor-sim started "
                    "(%s; the window search needs a display)\n",
                    vantor.simulatorRunning() ? "vantor-sim running"
                                              : vantor.simulator().endDescription().c_str());
        // Telemetry that does not move counts as skipped, not failed, so a machine without a
        // display can still finish the run with exit code 0. The simulator is running or has ended
        // by itself here, and is stopped either way.
        vantor.stopSimulator();
        return;
    }
    // Zero clients: the figure is the cost of the program and its sampler alone, without any
    // request of the bench.
    const double idle = measurePacedCpu(vantor.address(), vantor.process().pid(), 0, PacedHz,
                                        o.latencySeconds, &error);
    std::printf("  idle CPU with vantor-sim running and no client: %.1f%% of one core\n", idle);
    if (!measurePacedLatency(vantor.address(), o.latencySeconds, o.latencyIntervalMs, copying,
                             &error)) {
        std::printf("  copying: failed: %s\n", error.c_str());
        failed = true;
    } else {
        printLatency("sampler copying 10/s (vantor-sim):", copying);
        // The quiet figures are the divisors of all three ratios, so the line is left out when
        // they are zero.
        if (quiet.median() > 0 && quiet.percentile(99) > 0)
            std::printf("  ratio copying/no copying: median %.2f, p99 %.2f, max %.2f\n",
                        double(copying.median()) / double(quiet.median()),
                        double(copying.percentile(99)) / double(quiet.percentile(99)),
                        double(copying.max()) / double(std::max<std::int64_t>(quiet.max(), 1)));
    }
    vantor.stopSimulator();
}

// Needs a vantor launched by the bench, because the options take its runtime directory and web
// address as well as its pid. It leaves failed alone; the callers set it from the result.
bool runPushStep(VantorInstance& launched, const BenchOptions& o)
{
    PushBenchOptions push;
    push.runtimeDir = launched.profile().runtimeDir();
    push.address = launched.address();
    push.webAddress = launched.webAddress();
    push.pid = launched.process().pid();
    push.subscribers = o.subscribers;
    push.seconds = o.quick ? 0.5 : o.seconds;
    push.rounds = o.rounds;
    push.clientThreads = o.clientThreads;
    return runPushBench(push);
}

// Checks that a started vantor lasted the run, stops it and says how the run went.
int finish(VantorInstance* launched)
{
    if (launched) {
        // Has to be asked before stop(), or a vantor that ended by itself could not be told from
        // one stopped here.
        if (!launched->process().running()) {
            std::printf("\nvantor %s during the run\n",
                        launched->process().endDescription().c_str());
            failed = true;
        }
        launched->stop();
    }
    std::printf("\nvantor-bench: %s\n", failed ? "FAILED (see above)" : "done");
    // 1 means that something measured went wrong; main returns 2 when the setup fails before the
    // measurements.
    return failed ? 1 : 0;
}

} // namespace

// The special modes are tried first and return on their own. A full run then finds or starts
// vantor, probes it, starts the baseline and goes through the measurements one after another, so
// that they do not compete for the CPU. A failed setup returns at once, while a failed measurement
// only sets failed.
int main(int argc, char** argv)
{
    BenchOptions o;
    int exitCode = 0;
    if (!parseBenchOptions(argc, argv, o, exitCode))
        return exitCode;
    // Port 0 selects this mode too, since only negative values go on to the bench.
    if (o.serveBaselinePort >= 0)
        return serveBaseline(static_cast<std::uint16_t>(o.serveBaselinePort), o.replySize);
    if (o.raceModelOnly)
        return runRaceModelBench(o.seconds) ? 0 : 1;
    // Writing to a socket whose other end has closed would otherwise kill the bench with SIGPIPE;
    // ignored, it becomes an ordinary write error.
    std::signal(SIGPIPE, SIG_IGN);
    if (o.mqttOnly) {
        if (o.vantorProgram.empty()) {
            std::fprintf(stderr, "vantor-bench: --mqtt-only needs --vantor PATH\n");
            return 2;
        }
        MqttBenchOptions mqtt;
        // The MQTT bench is handed the program's path rather than an address, so this mode returns
        // before the instance below is started.
        mqtt.vantorProgram = o.vantorProgram;
        mqtt.seconds = o.seconds;
        mqtt.telemetryHz = o.mqttTelemetryHz;
        mqtt.raceHz = o.mqttRaceHz;
        return runMqttBench(mqtt) ? 0 : 1;
    }
    // Raised before any connection is opened: measureStep holds the sets of both servers at once,
    // so a step of 1000 connections needs 2000 sockets in this process.
    const long fileLimit = sockutil::raiseOpenFileLimit();

    std::unique_ptr<VantorInstance> launched;
    sockaddr_in vantorAddress{};
    // Stays at the option's value for a vantor that was already running. Without a positive pid
    // the CPU and memory measurements are left out, as they read the process itself.
    pid_t pid = o.pid;
    std::string error;
    std::string target = "baseline only";
    if (!o.vantorProgram.empty()) {
        VantorInstance::Options vo;
        vo.vantorProgram = o.vantorProgram;
        vo.simProgram = o.simProgram;
        vo.simArgs = o.simArgs;
        vo.vantorLog = o.vantorLog.empty() ? "/dev/null" : o.vantorLog;
        vo.tag = "vantor-bench";
        launched = std::make_unique<VantorInstance>(vo);
        if (!launched->start(&error)) {
            std::fprintf(stderr, "vantor-bench: cannot start vantor: %s\n", error.c_str());
            return 2;
        }
        // Address and pid are read only after start() succeeded; the pid replaces one given as an
        // option.
        vantorAddress = launched->address();
        pid = launched->process().pid();
        target = "vantor 127.0.0.1:" + std::to_string(launched->port()) + " (pid " +
                 std::to_string(pid) + ", started by the bench, offscreen)";
    } else if (!o.baselineOnly) {
        if (!sockutil::resolve(o.host, o.port, vantorAddress, &error)) {
            std::fprintf(stderr, "vantor-bench: %s\n", error.c_str());
            return 2;
        }
        target = "vantor " + o.host + ":" + std::to_string(o.port) +
                 (pid > 0 ? " (pid " + std::to_string(pid) + ")" : "");
    }
    // When this is true, vantorAddress has been filled in: both branches above return if they
    // cannot do so.
    const bool withVantor = !o.baselineOnly;

    std::size_t replySize = o.replySize;
    if (withVantor) {
        BlockingClient probe;
        BlockingClient::Reply reply;
        // One real request before any measurement shows that the server answers, so a wrong
        // address ends the run here with a hint instead of filling the table with errors.
        if (!probe.connect(vantorAddress, 3000) ||
            !probe.request(code(CommandCode::GetTelemetry), 1, "", 5000, reply)) {
            std::fprintf(stderr,
                         "vantor-bench: no telemetry reply from %s: %s\n"
                         "(start Vantor with its server on, or use --vantor PATH or "
                         "--baseline-only)\n",
                         target.c_str(), probe.lastError().c_str());
            return 2;
        }
        // The baseline will answer with as many bytes as vantor's real reply, so the comparison is
        // not skewed by the reply size. Without vantor the size from the options is used.
        replySize = reply.frameSize;
    }

    // The push bench does not use the baseline server, so this mode returns before one is started.
    if (o.pushOnly) {
        std::printf("vantor-bench: %d cores (nproc), %d client threads\ntarget: %s\n",
                    availableCores(), o.clientThreads, target.c_str());
        if (!runPushStep(*launched, o))
            failed = true;
        return finish(launched.get());
    }

    BaselineProcess baseline;
    if (!baseline.start(replySize, &error)) {
        std::fprintf(stderr, "vantor-bench: %s\n", error.c_str());
        return 2;
    }
    // The baseline's port is asked for after start() and not chosen here.
    sockaddr_in baselineAddress{};
    sockutil::resolve("127.0.0.1", baseline.port(), baselineAddress, nullptr);

    std::printf("vantor-bench: %d cores (nproc), %.2f s per step and server in %d rounds, %d "
                "client threads, open-file limit %ld\n",
                availableCores(), o.seconds, o.rounds, o.clientThreads, fileLimit);
    std::printf("target: %s\n", target.c_str());
    std::printf("207 reply: %zu bytes%s; the baseline (pid %d, its own process) answers every "
                "request with %zu bytes\n\n",
                replySize, withVantor ? "" : " (assumed)", int(baseline.pid()), replySize);
    std::printf("%-8s %6s  %-9s %11s %10s %10s %10s %7s\n", "load", "conns", "server", "req/s",
                "median", "p99", "max", "errors");

    std::vector<Step> steps;
    // Each mix runs with each connection count: two counts give four steps.
    for (RequestMix mix : {RequestMix::Telemetry, RequestMix::TelemetryAndSession}) {
        for (int n : o.connections) {
            Step step{mix, n, std::nullopt, {}, {}, {}};
            // A step whose baseline could not be opened is dropped here, but openSet has already
            // marked the run as failed.
            if (measureStep(withVantor ? &vantorAddress : nullptr, baselineAddress, o, step))
                steps.push_back(std::move(step));
        }
    }
    // Has to come before baseline.stop(), since it measures the CPU of both processes.
    if (withVantor && pid > 0)
        measurePacedCpuOfBoth(vantorAddress, pid, baselineAddress, baseline.pid(), o.seconds);
    // Checked before stop() for the same reason as in finish(): afterwards an early end would not
    // show.
    if (!baseline.running()) {
        std::printf("\nthe baseline process %s during the run\n",
                    baseline.endDescription().c_str());
        failed = true;
    }
    // Nothing below uses the baseline, so it is stopped before the memory and latency measurements
    // of vantor.
    baseline.stop();
    if (withVantor)
        printRatios(steps, o.rounds);
    if (o.loadOnly)
        return finish(launched.get());

    if (withVantor && pid > 0 && o.idleConnections > 0)
        measureIdleConnections(vantorAddress, pid, o.idleConnections);
    else if (withVantor)
        std::printf("\nmemory and threads: skipped (give --pid or --vantor)\n");

    // Only a launched instance can start and stop the simulator, so a vantor reached by host and
    // port is skipped.
    if (launched && !o.simProgram.empty())
        measureCopyContention(*launched, o);
    else if (withVantor)
        std::printf("\ncopying comparison: skipped (needs --vantor and --vantor-sim)\n");

    // Needs no server and therefore runs with the baseline alone as well.
    if (!runRaceModelBench(o.seconds))
        failed = true;

    if (launched) {
        if (!runPushStep(*launched, o))
            failed = true;
    } else if (withVantor) {
        std::printf("\npush bench: skipped (needs --vantor)\n");
    }

    if (launched && o.mqtt) {
        MqttBenchOptions mqtt;
        mqtt.vantorProgram = o.vantorProgram;
        // A full run gives MQTT at least 5 s: 2 s is raised to 5 s and 8 s stays. A quick run
        // takes 1 s whatever the time option says.
        mqtt.seconds = o.quick ? 1.0 : std::max(o.seconds, 5.0);
        mqtt.telemetryHz = o.mqttTelemetryHz;
        mqtt.raceHz = o.mqttRaceHz;
        if (!runMqttBench(mqtt))
            failed = true;
    } else if (withVantor) {
        std::printf("\nMQTT: skipped (%s)\n", o.mqtt ? "needs --vantor" : "--no-mqtt");
    }

    // Comes last, because it stops the launched vantor and reports the failures gathered by all
    // the steps above.
    return finish(launched.get());
}
