/*
 * Turns the command line into settings, option by option from left to right, over the values the
 * caller's object already holds. The first bad option ends the parse with false and exit code 2,
 * leaving earlier options applied; --help also returns false, but with code 0. On success exitCode
 * is not touched, so it has a meaning only after false. One table of names serves both the reading
 * of --hostile and the text that lists the chosen kinds.
 */
#include "bench/soak/SoakSettings.h"

#include <cstdio>
#include <cstdlib>

namespace {

const char* const Usage =
    "usage: vantor-soak [options]\n"
    "Bounded soak of Vantor's server on loopback; stops by itself.\n"
    "Phase 1 runs the server class in this process and stops and starts it every\n"
    "few seconds while the clients work; phase 2 runs the built vantor with\n"
    "vantor-sim publishing and restarts vantor-sim every few seconds.\n"
    "\n"
    "  --seconds S        both phases together (default 60)\n"
    "  --clients N        clients per phase (default 200)\n"
    "  --vantor PATH      the vantor program (phase 2)\n"
    "  --vantor-sim PATH  the vantor-sim program (phase 2, and app.ini for phase 1)\n"
    "  --sim-arg ARG      extra argument for vantor-sim (repeatable)\n"
    "  --phase WHICH      in-process, process, hostile or both (default both: all three)\n"
    "  --seed N           seed of the clients' random choices (default 1)\n"
    "  --hostile KINDS    phase 3's hostile clients, comma-separated: junk, names,\n"
    "                     pipeline, pings, heads, crowd (default all of them)\n";

struct NamedKind
{
    const char* name;
    HostileKind kind;
};
// The order here is the order of hostileKindsText(), whatever order the user typed. The usage text
// and the --hostile error spell the names out separately, so a new kind has to be added there as
// well.
const NamedKind HostileKindNames[] = {
    {"junk", AtJunk},           {"names", HugeNames}, {"pipeline", UnreadPipeline},
    {"pings", UnreadPings},     {"heads", TricklingHeads}, {"crowd", ConnectionCrowd},
};

// The kinds a list such as "names,pings" names; 0 when one is unknown.
unsigned hostileKinds(const std::string& list)
{
    unsigned kinds = 0;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = list.find(',', from);
        // Without a further comma the length is huge and substr() stops at the end of the list.
        // "names,pings" gives 2 and then 8, so 10 in all; a repeated name changes nothing.
        const std::string name = list.substr(from, comma - from);
        unsigned kind = 0;
        for (const NamedKind& named : HostileKindNames)
            if (name == named.name)
                kind = named.kind;
        // An empty name matches no entry either, so an empty list, "junk,,pings" and a trailing
        // comma are all refused.
        if (kind == 0)
            return 0;
        kinds |= kind;
        if (comma == std::string::npos)
            return kinds;
        from = comma + 1;
    }
}

bool number(const char* text, double low, double high, double& out)
{
    // strtod() leaves end at the first character it could not use: "60s" fails because end is at
    // the "s", and an empty text because end has not moved. NaN fails both range comparisons. out
    // is written even when the result is false.
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end && *end == '\0' && end != text && out >= low && out <= high;
}

} // namespace

std::string hostileKindsText(unsigned kinds)
{
    std::string text;
    for (const NamedKind& named : HostileKindNames)
        if (kinds & named.kind)
            text += (text.empty() ? "" : ", ") + std::string(named.name);
    return text;
}

bool parseSoakSettings(int argc, char** argv, SoakSettings& s, int& exitCode)
{
    auto fail = [&](const char* why) {
        std::fprintf(stderr, "vantor-soak: %s\n%s", why, Usage);
        exitCode = 2;
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Tested before each ++i below, so argv is never read past its last argument. The value is
        // taken as it stands, even with leading dashes, which lets --sim-arg pass on an option.
        const bool hasValue = i + 1 < argc;
        double value = 0;
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            exitCode = 0;
            return false;
        } else if (arg == "--seconds") {
            if (!hasValue || !number(argv[++i], 1, 3600, s.seconds))
                return fail("--seconds needs a duration from 1 to 3600");
        } else if (arg == "--clients") {
            if (!hasValue || !number(argv[++i], 1, 2000, value))
                return fail("--clients needs a number from 1 to 2000");
            s.clients = static_cast<int>(value);
        } else if (arg == "--seed") {
            // The upper limit is the largest 32-bit unsigned value, which a double holds exactly,
            // so the cast below cannot overflow.
            if (!hasValue || !number(argv[++i], 0, 4294967295.0, value))
                return fail("--seed needs a whole number");
            s.seed = static_cast<std::uint32_t>(value);
        } else if (arg == "--vantor") {
            if (!hasValue)
                return fail("--vantor needs a path");
            s.vantorProgram = argv[++i];
        } else if (arg == "--vantor-sim") {
            if (!hasValue)
                return fail("--vantor-sim needs a path");
            s.simProgram = argv[++i];
        } else if (arg == "--sim-arg") {
            if (!hasValue)
                return fail("--sim-arg needs an argument");
            s.simArgs.push_back(argv[++i]);
        } else if (arg == "--phase") {
            const std::string which = hasValue ? argv[++i] : "";
            // All three flags are set anew, so the last --phase wins; a missing value or an
            // unknown word clears them all and is caught below.
            s.inProcess = which == "in-process" || which == "both";
            s.againstProcess = which == "process" || which == "both";
            s.hostile = which == "hostile" || which == "both";
            if (!s.inProcess && !s.againstProcess && !s.hostile)
                return fail("--phase takes in-process, process, hostile or both");
        } else if (arg == "--hostile") {
            // This picks the kinds only; whether the hostile phase is wanted at all stays with
            // --phase.
            s.hostileKinds = hasValue ? hostileKinds(argv[++i]) : 0;
            if (s.hostileKinds == 0)
                return fail("--hostile takes a comma-separated list of junk, names, pipeline, "
                            "pings, heads and crowd");
        } else {
            return fail(("unknown option " + arg).c_str());
        }
    }
    // Checked after the loop because --vantor may come after --phase. When the in-process phase is
    // wanted too, a missing path is accepted here.
    if (s.againstProcess && s.vantorProgram.empty() && !s.inProcess)
        return fail("--phase process needs --vantor");
    return true;
}
