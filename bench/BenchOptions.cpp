/*
 * Turns the bench's command line into a BenchOptions. One pass over the arguments checks each
 * value as it is read and notes which settings were given explicitly; after it, --quick fills in
 * its small values, the thread count is settled and combinations that exclude each other are
 * refused. That order matters, because options may come in any sequence and the later steps need
 * the whole picture. Any refusal ends the parsing at once and may leave the options partly filled,
 * so they are of use only after a true result.
 */
#include "bench/BenchOptions.h"

#include "bench/ProcessProbe.h"

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Goes to stdout for --help and to stderr behind the reason for a refusal. The defaults named here
// are plain text, so a changed default, or a changed --quick rule, has to be followed by hand.
const char* const Usage =
    "usage: vantor-bench [options]\n"
    "Load generator for Vantor's client protocol. Measures a running Vantor and,\n"
    "in the same run, a minimal baseline server in a process of its own, and prints\n"
    "requests per second, latency (median, p99, max) and the ratio Vantor/baseline.\n"
    "\n"
    "target (one of):\n"
    "  --host H --port P       a Vantor that is already running (default 127.0.0.1:47812)\n"
    "  --vantor PATH           start this vantor itself, with a temporary profile,\n"
    "                          a free port and the offscreen platform\n"
    "  --baseline-only         measure only the baseline server\n"
    "\n"
    "options:\n"
    "  --pid PID               the running Vantor's process, for memory and threads\n"
    "  --vantor-sim PATH       with --vantor: compare 207 latency with and without\n"
    "                          the sampler copying (needs a display for the window search)\n"
    "  --sim-arg ARG           extra argument for vantor-sim (repeatable)\n"
    "  --vantor-log FILE       where a started vantor's output goes\n"
    "  --seconds S             length of each load step per server, and of each push\n"
    "                          step (default 3)\n"
    "  --rounds N              a load step takes turns between Vantor and the baseline\n"
    "                          in N rounds of S/N each, and prints the median of the\n"
    "                          rounds' ratios and their range; a push step prints the\n"
    "                          median p99 of N windows of S/N and their range (default 6)\n"
    "  --connections LIST      connection counts, comma separated (default 1,8,64,256)\n"
    "  --client-threads N      threads driving the connections (default: one per core)\n"
    "  --idle-connections N    idle connections for the memory figures (default 1000)\n"
    "  --latency-seconds S     length of each idle-latency measurement (default 3)\n"
    "  --reply-size BYTES      baseline reply size with --baseline-only (default 800)\n"
    "  --quick                 tiny durations and counts, to prove the tool works\n"
    "  --no-mqtt               leave out the MQTT step (it needs Debian's mosquitto)\n"
    "  --mqtt-only             only the MQTT step (with --vantor; --seconds per run)\n"
    "  --mqtt-hz T,R           the MQTT step's telemetry and race rates (default 60,10)\n"
    "  --race-model-only       only the race model's cost per sample with 64 cars\n"
    "  --load-only             only the request steps (207, 207/208) and their ratios\n"
    "  --push-only             only the push bench (with --vantor; --seconds per step)\n"
    "  --subscribers LIST      the push bench's subscriber counts (default 1,20,100,200)\n"
    "  --serve-baseline PORT   only run the baseline server (0: any free port) until\n"
    "                          SIGTERM; the bench starts itself so for its baseline\n";

// Accepts the text only if strtod() uses all of it: "2.5" and "1e3" pass, "3x" stops early and
// fails, and an empty text fails because end never moves. out is written even when the result is
// false.
bool toNumber(const char* text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end && *end == '\0' && end != text;
}

// Splits at commas and wants each item from 1 to 100000: "1,8,64" gives three counts, "1,,8" fails
// on its empty item, and an empty text fails because nothing was added. A comma at the very end is
// tolerated, as getline() finds no further item there. Fractions are cut off, so "2.7" counts as
// 2. The old content of out is gone even on failure.
bool parseList(const std::string& text, std::vector<int>& out)
{
    out.clear();
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        double value = 0;
        if (!toNumber(item.c_str(), value) || value < 1 || value > 100000)
            return false;
        out.push_back(static_cast<int>(value));
    }
    return !out.empty();
}

} // namespace

// Returns true when the bench should go on. False means that the program should end with exitCode,
// which is 0 after --help and 2 after a refusal; on true, exitCode is left as it was.
bool parseBenchOptions(int argc, char** argv, BenchOptions& o, int& exitCode)
{
    // These remember what the user set, since a value equal to the default could not be told from
    // an untouched one when --quick is applied.
    bool roundsGiven = false, secondsGiven = false, connectionsGiven = false, idleGiven = false, latencyGiven = false,
         threadsGiven = false, subscribersGiven = false;
    // Returns false so that a caller can print the reason, set the exit code and leave in a single
    // statement.
    auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "vantor-bench: %s\n%s", why.c_str(), Usage);
        exitCode = 2;
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Reads the argument after the option and checks it against both limits, which are
        // themselves allowed. i is captured by reference and moves on only on success, so that the
        // loop does not take the value for an option of its own.
        auto value = [&](double low, double high, double& out) {
            if (i + 1 >= argc || !toNumber(argv[i + 1], out) || out < low || out > high)
                return false;
            ++i;
            return true;
        };
        // Takes the next argument whatever it looks like, even one starting with "--"; this is
        // what lets --sim-arg pass options on to the simulator program.
        auto text = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        double number = 0;
        std::string word;
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            exitCode = 0;
            return false;
        } else if (arg == "--host") {
            if (!text(o.host))
                return fail("--host needs a host name or address");
        } else if (arg == "--port") {
            if (!value(1, 65535, number))
                return fail("--port needs a number from 1 to 65535");
            o.port = static_cast<std::uint16_t>(number);
        } else if (arg == "--pid") {
            // The upper limit keeps the number within what the conversion to a process id can
            // hold.
            if (!value(1, 1e9, number))
                return fail("--pid needs a process id");
            o.pid = static_cast<pid_t>(number);
        } else if (arg == "--vantor") {
            if (!text(o.vantorProgram))
                return fail("--vantor needs the path of the vantor program");
        } else if (arg == "--vantor-sim") {
            if (!text(o.simProgram))
                return fail("--vantor-sim needs the path of the vantor-sim program");
        } else if (arg == "--sim-arg") {
            if (!text(word))
                return fail("--sim-arg needs an argument");
            // Each --sim-arg adds one entry, so the order on the command line is kept.
            o.simArgs.push_back(word);
        } else if (arg == "--vantor-log") {
            if (!text(o.vantorLog))
                return fail("--vantor-log needs a file name");
        } else if (arg == "--seconds") {
            if (!value(0.01, 3600, o.seconds))
                return fail("--seconds needs a duration from 0.01 to 3600");
            secondsGiven = true;
        } else if (arg == "--rounds") {
            if (!value(1, 1000, number))
                return fail("--rounds needs a number from 1 to 1000");
            o.rounds = static_cast<int>(number);
            roundsGiven = true;
        } else if (arg == "--connections") {
            // The list is parsed straight into the option, replacing its default rather than
            // adding to it.
            if (!text(word) || !parseList(word, o.connections))
                return fail("--connections needs a list such as 1,8,64,256");
            connectionsGiven = true;
        } else if (arg == "--client-threads") {
            if (!value(1, 256, number))
                return fail("--client-threads needs a number from 1 to 256");
            o.clientThreads = static_cast<int>(number);
            threadsGiven = true;
        } else if (arg == "--idle-connections") {
            // Zero is allowed here, unlike for the connection counts, whose list refuses anything
            // below 1.
            if (!value(0, 100000, number))
                return fail("--idle-connections needs a number from 0 to 100000");
            o.idleConnections = static_cast<int>(number);
            idleGiven = true;
        } else if (arg == "--latency-seconds") {
            if (!value(0.01, 3600, o.latencySeconds))
                return fail("--latency-seconds needs a duration from 0.01 to 3600");
            latencyGiven = true;
        } else if (arg == "--reply-size") {
            // BaselineProcess::start() hands its reply size to the child through this option, so
            // these limits bind that size as well.
            if (!value(20, 999999, number))
                return fail("--reply-size needs a size from 20 to 999999 bytes");
            o.replySize = static_cast<std::size_t>(number);
        } else if (arg == "--baseline-only") {
            o.baselineOnly = true;
        } else if (arg == "--serve-baseline") {
            // Unlike --port, this takes 0, which BaselineProcess::start() passes to get any free
            // port.
            if (!value(0, 65535, number))
                return fail("--serve-baseline needs a port from 0 to 65535");
            o.serveBaselinePort = static_cast<int>(number);
        } else if (arg == "--quick") {
            // Only noted here and applied after the loop, so that it works the same before or
            // after the options it gives way to.
            o.quick = true;
        } else if (arg == "--no-mqtt") {
            o.mqtt = false;
        } else if (arg == "--mqtt-only") {
            o.mqttOnly = true;
        } else if (arg == "--mqtt-hz") {
            std::vector<int> rates;
            // Parsed into a local list, and its size is tested before the two elements are read;
            // the order of these conditions must stay. The lower limit of 1 comes from
            // parseList().
            if (!text(word) || !parseList(word, rates) || rates.size() != 2 || rates[0] > 60 ||
                rates[1] > 60)
                return fail("--mqtt-hz needs two rates from 1 to 60, such as 60,10");
            o.mqttTelemetryHz = rates[0];
            o.mqttRaceHz = rates[1];
        } else if (arg == "--race-model-only") {
            o.raceModelOnly = true;
        } else if (arg == "--load-only") {
            o.loadOnly = true;
        } else if (arg == "--push-only") {
            o.pushOnly = true;
        } else if (arg == "--subscribers") {
            if (!text(word) || !parseList(word, o.subscribers))
                return fail("--subscribers needs a list such as 1,20,100,200");
            subscribersGiven = true;
        } else {
            return fail("unknown option " + arg);
        }
    }
    // Fills in only what was not given: "--quick --seconds 2" keeps the 2 seconds but still takes
    // 2 rounds, which makes 1 second a round.
    if (o.quick) {
        if (!secondsGiven)
            o.seconds = 0.3;
        if (!connectionsGiven)
            o.connections = {1, 4};
        if (!idleGiven)
            o.idleConnections = 20;
        if (!latencyGiven)
            o.latencySeconds = 0.5;
        // Must come before the test for 0 below, which would otherwise already have put in the
        // number of cores.
        if (!threadsGiven)
            o.clientThreads = 2;
        if (!subscribersGiven)
            o.subscribers = {1, 4};
        if (!roundsGiven)
            o.rounds = 2;
    }
    // With fewer client threads than cores the client, not the server,
    // sets the pace at 64 and 256 connections.
    if (o.clientThreads == 0)
        o.clientThreads = std::max(1, availableCores());
    // Checks between options stand after the loop, when each has been seen, so that the sequence
    // on the command line does not matter.
    if (o.baselineOnly && !o.vantorProgram.empty())
        return fail("--baseline-only and --vantor exclude each other");
    if (o.pushOnly && o.vantorProgram.empty())
        return fail("--push-only needs --vantor (the bench plays the simulator for it)");
    if (o.pushOnly && o.loadOnly)
        return fail("--push-only and --load-only exclude each other");
    if (!o.simProgram.empty() && o.vantorProgram.empty())
        return fail("--vantor-sim needs --vantor (the bench starts both with one profile)");
    return true;
}
