// vantor-sim: the stand-in simulator. Publishes telemetry in the
// simulator's memory layout and reports what reaches its window.
#include "tools/vantor-sim/CommandLine.h"
#include "tools/vantor-sim/DemoDocuments.h"
#include "tools/vantor-sim/EventLines.h"
#include "tools/vantor-sim/InputFiles.h"
#include "tools/vantor-sim/MemoryImageSource.h"
#include "tools/vantor-sim/ProcessControl.h"
#include "tools/vantor-sim/ReplaySource.h"
#include "tools/vantor-sim/SimRunner.h"
#include "tools/vantor-sim/ScriptedRace.h"
#include "tools/vantor-sim/SyntheticSource.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#endif

namespace {

std::vector<std::string> argumentsUtf8(int argc, char** argv)
{
    std::vector<std::string> args;
#ifdef _WIN32
    // The narrow arguments are in the ANSI code page; file names need UTF-8.
    (void)argv;
    int count = 0;
    // Null on failure, which leaves the list empty. The array and its strings are one block, so a
    // single LocalFree() releases them.
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide && i < count; ++i) {
        // Given length -1, the count includes the ending null: "abc" gives 4 and a string of 3,
        // and the second call writes the null onto the string's own terminator. An empty argument
        // gives 1 and a failed conversion 0; both are added as empty strings, so later arguments
        // keep their places.
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(std::size_t(n > 0 ? n - 1 : 0), '\0');
        if (n > 1)
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
        args.push_back(arg);
    }
    if (wide)
        LocalFree(wide);
    (void)argc;
#else
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
#endif
    return args;
}

void printError(const std::string& line)
{
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Makes the source the options ask for; null means failure. Replay and memory input is loaded
// before its source is built, so a load that fails ends the start instead of a running simulation.
std::unique_ptr<vsim::SampleSource> openSource(const vsim::Options& options, std::string& error)
{
    using vsim::Options;
    switch (options.source) {
    case Options::Source::Replay: {
        vsim::IbtRecording recording;
        if (!vsim::loadIbtRecording(options.inputPath, recording, error))
            return nullptr;
        return std::make_unique<vsim::ReplaySource>(std::move(recording), options.inputPath);
    }
    case Options::Source::Memory: {
        vsim::MemoryImage image;
        if (!vsim::loadMemoryImage(options.inputPath, image, error))
            return nullptr;
        return std::make_unique<vsim::MemoryImageSource>(std::move(image), options.inputPath);
    }
    case Options::Source::Race:
    case Options::Source::RaceTimed: {
        auto race = std::make_unique<vsim::ScriptedRace>(options.source == Options::Source::RaceTimed);
        // A truth file that was asked for but cannot be written fails the start, rather than
        // running the race without it.
        if (!options.truthPath.empty() && !race->writeTruthTo(options.truthPath)) {
            error = "cannot write " + options.truthPath;
            return nullptr;
        }
        return race;
    }
    case Options::Source::Synthetic:
        break;
    }
    return std::make_unique<vsim::SyntheticSource>();
}

} // namespace

// Exit code 2 means a bad command line, 1 an input or documents failure, 0 help or a run with
// nothing to publish; otherwise the code is what runSimulator() returns.
int main(int argc, char** argv)
{
    const vsim::ParsedCommandLine parsed = vsim::parseCommandLine(argumentsUtf8(argc, argv));
    if (!parsed.ok) {
        printError("vantor-sim: " + parsed.error);
        printError("Try 'vantor-sim --help' for the options.");
        return 2;
    }
    const vsim::Options& options = parsed.options;
    if (options.help) {
        std::fputs(vsim::usageText().c_str(), stdout);
        return 0;
    }

    // Load the input before anything else, so a bad file changes nothing.
    std::unique_ptr<vsim::SampleSource> source;
    // Without publish the source stays null, which is no error: the check after the documents step
    // then ends the run with 0.
    if (options.publish) {
        std::string error;
        source = openSource(options, error);
        if (!source) {
            printError("vantor-sim: error: " + error);
            return 1;
        }
    }

    if (!options.documentsDir.empty()) {
        std::string error;
        if (!vsim::prepareDocuments(options.documentsDir, error)) {
            printError("vantor-sim: error: " + error);
            return 1;
        }
        vsim::printLine("vantor-sim: demo documents written to " + options.documentsDir);
    }
    if (!source)
        return 0;

    // Reached only with a source. main() keeps ownership and lends runSimulator() a reference, so
    // the source outlives the run.
    vsim::installStopHandlers();
    return vsim::runSimulator(*source, options, vsim::printLine, printError);
}
