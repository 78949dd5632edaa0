/*
 * Turns the argument strings into an Options record or one error message, and holds the help text.
 * parseCommandLine walks the arguments once, splits off inline values, fetches separate ones on
 * demand, and afterwards checks the rules that span several options. The first problem ends the
 * parse, so a caller has to look at ok before using options, which may be only partly filled by
 * then. Paths are stored as given; no file is opened or created here.
 */
#include "tools/vantor-sim/CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace vsim {

namespace {

// Accepts the text only if strtod uses all of it: "2.5" passes, "5s" stops at the "s" and fails.
// The value is written even when the result is false, so it means something only after true.
bool parseSeconds(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    // strtod sets errno on a range error but does not clear it on success, so an old error left
    // here would reject a good number.
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan", which isfinite turns away. The range is above 0 up to and
    // including 1e9; 0 is refused because Options uses it for running until stopped.
    return errno == 0 && end && *end == '\0' && std::isfinite(value) && value > 0.0 && value <= 1e9;
}

} // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args)
{
    ParsedCommandLine result;
    Options& o = result.options;
    // Counts every source option, repeats included, so giving --replay twice fails as surely as
    // mixing two kinds.
    int sources = 0;
    bool sourceOption = false;
    // Returns a copy of the result, so a branch can leave the function with one return statement.
    // Options read before the problem stay in that copy.
    auto fail = [&](const std::string& message) {
        result.ok = false;
        result.error = message;
        return result;
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        const std::size_t eq = name.find('=');
        // Only names starting with "--" are split, and at the first "=": "--replay=a=b.ibt" gives
        // the value "a=b.ibt". "-h=1" stays whole and ends up as an unknown option.
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        // Gets the value from behind the "=" or else from the next argument, moving the shared
        // index i so that the loop does not read it again as an option. An empty value counts as
        // missing in both forms, so "--replay=" fails. Call it at most once per option, since each
        // call may consume an argument.
        auto takeValue = [&]() {
            if (hasValue)
                return !value.empty();
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return !value.empty();
        };
        auto noValue = [&]() { return !hasValue; };

        if (name == "-h" || name == "--help") {
            if (!noValue())
                return fail("option " + name + " takes no value");
            // Parsing goes on after the help option, so a bad option later in the list still makes
            // the whole parse fail.
            o.help = true;
        } else if (name == "--synthetic") {
            if (!noValue())
                return fail("option --synthetic takes no value");
            o.source = Options::Source::Synthetic;
            ++sources;
            sourceOption = true;
        } else if (name == "--replay" || name == "--memory") {
            if (!takeValue())
                return fail("option " + name + " needs a file");
            o.source = name == "--replay" ? Options::Source::Replay : Options::Source::Memory;
            o.inputPath = value;
            ++sources;
            sourceOption = true;
        } else if (name == "--race" || name == "--race-timed") {
            if (!noValue())
                return fail("option " + name + " takes no value");
            o.source = name == "--race" ? Options::Source::Race : Options::Source::RaceTimed;
            ++sources;
            sourceOption = true;
        } else if (name == "--truth") {
            if (!takeValue())
                return fail("option --truth needs a file");
            o.truthPath = value;
        } else if (name == "--runtime-dir") {
            if (!takeValue())
                return fail("option --runtime-dir needs a folder");
            o.runtimeDir = value;
        } else if (name == "--prepare-documents") {
            if (!takeValue())
                return fail("option --prepare-documents needs a folder");
            o.documentsDir = value;
        } else if (name == "--no-window") {
            if (!noValue())
                return fail("option --no-window takes no value");
            o.noWindow = true;
        } else if (name == "--quiet") {
            if (!noValue())
                return fail("option --quiet takes no value");
            o.quiet = true;
        } else if (name == "--exit-after") {
            // takeValue has to run first, because it fills the value that parseSeconds reads.
            if (!takeValue() || !parseSeconds(value, o.exitAfterSeconds))
                return fail("option --exit-after needs a number of seconds above 0");
        } else if (!name.empty() && name[0] == '-') {
            // A lone "-" lands here too. The name has already lost any "=value" part, so "--foo=1"
            // is reported as "--foo".
            return fail("unknown option " + name);
        } else {
            return fail("unexpected argument " + name);
        }
    }
    if (sources > 1)
        return fail("give one source at most: --synthetic, --replay or --memory");
    // Checked after the loop so that the order of the arguments does not matter: --truth may come
    // before or after --race.
    if (!o.truthPath.empty() && o.source != Options::Source::Race &&
        o.source != Options::Source::RaceTimed)
        return fail("--truth goes with --race or --race-timed");
    // The source field alone cannot tell a chosen --synthetic from the default, hence the separate
    // flag. No arguments at all gives true, --prepare-documents alone gives false, and adding
    // --synthetic to it gives true again.
    o.publish = o.documentsDir.empty() || sourceOption;
    result.ok = true;
    return result;
}

// The option list is kept by hand: a branch added to or changed in parseCommandLine needs the same
// change here.
std::string usageText()
{
    return "Usage: vantor-sim [OPTIONS]\n"
           "\n"
           "Plays the simulator's part for Vantor: publishes telemetry samples and the\n"
           "session text in the simulator's memory layout, 60 times a second, and opens\n"
           "a window titled \"iRacing.com Simulator\" that reports the broadcasts and keys\n"
           "it receives.\n"
           "\n"
           "Source (one at most; the synthetic session is the default):\n"
           "  --synthetic              a made-up session: a practice, then a race, fuel\n"
           "                           falling, laps counting, over and over\n"
           "  --replay FILE.ibt        loop the records of a disk telemetry recording\n"
           "  --memory FILE            publish a raw memory image, its tick counts rising\n"
           "  --race, --race-timed     a scripted race whose truth is known, over 8 laps or\n"
           "                           200 s; --truth FILE writes that truth, a JSON line\n"
           "                           a sample\n"
           "\n"
           "Publishing:\n"
           "  --runtime-dir DIR        folder of the memory file IRSDKMemMapFileName\n"
           "                           (default: $XDG_RUNTIME_DIR; Linux only, Windows\n"
           "                           uses the named mapping Local\\IRSDKMemMapFileName)\n"
           "  --no-window              do not open the simulator's window\n"
           "  --quiet                  no status line once a second\n"
           "  --exit-after SECONDS     stop after this long (default: run until Ctrl+C,\n"
           "                           SIGTERM or the window is closed)\n"
           "\n"
           "Demo:\n"
           "  --prepare-documents DIR  write a documents folder for the demo into DIR: an\n"
           "                           app.ini with fifteen auto-chat texts and a\n"
           "                           controls.cfg (files not written by vantor-sim are\n"
           "                           never replaced), then exit; with --synthetic,\n"
           "                           --replay or --memory as well, go on publishing\n"
           "\n"
           "  -h, --help               show this text and exit\n"
           "\n"
           "Lines on standard output:\n"
           "  status tick=N session-time=S fuel=L   once a second, unless --quiet\n"
           "  broadcast kind=K arg1=A arg2=B        each broadcast message the window gets\n"
           "  key down vk=V, key up vk=V            each key that reaches the window, as a\n"
           "                                        Windows virtual-key code\n"
           "\n"
           "Exit status: 0 after a normal stop, 1 when the input file or the shared memory\n"
           "cannot be used, 2 for bad options.\n";
}

} // namespace vsim
