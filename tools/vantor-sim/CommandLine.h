#pragma once

#include <string>
#include <vector>

namespace vsim {

struct Options
{
    enum class Source
    {
        Synthetic,
        Replay,
        Memory,
        Race,      // the scripted race over laps
        RaceTimed  // the scripted race against the clock
    };

    Source source = Source::Synthetic;
    std::string inputPath;    // the .ibt recording or the memory image
    std::string runtimeDir;   // empty: the default runtime directory
    std::string documentsDir; // --prepare-documents
    std::string truthPath;    // --truth: the scripted race's truth, a JSON line a sample
    bool noWindow = false;
    bool quiet = false;
    double exitAfterSeconds = 0.0; // 0: run until stopped
    bool help = false;
    bool publish = true; // false for --prepare-documents without a source
};

struct ParsedCommandLine
{
    bool ok = false;
    std::string error;
    Options options;
};

// Parses the arguments after the program name. Options take their value
// as the next argument or after "=".
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

std::string usageText();

} // namespace vsim
