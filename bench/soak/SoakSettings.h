#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The hostile clients of phase 3, each of which may be run alone or with
// some of the others (--hostile).
enum HostileKind : unsigned {
    AtJunk = 1,          // "junk": 64 MiB of "@"
    HugeNames = 2,       // "names": 201s of 900 KB with line breaks
    UnreadPipeline = 4,  // "pipeline": 200,000 202s never read
    UnreadPings = 8,     // "pings": WebSocket pings never read
    TricklingHeads = 16, // "heads": request heads a line at a time
    ConnectionCrowd = 32, // "crowd": 600 connections held
    AllHostileKinds = 63,
};

struct SoakSettings
{
    double seconds = 60; // both phases together
    int clients = 200;
    std::uint32_t seed = 1;
    std::string vantorProgram; // the second phase runs only with both programs
    std::string simProgram;
    std::vector<std::string> simArgs;
    bool inProcess = true;
    bool againstProcess = true;
    bool hostile = true; // phase 3, with the program
    unsigned hostileKinds = AllHostileKinds;
};

// "junk, names, ..." for the kinds chosen.
std::string hostileKindsText(unsigned kinds);

// Parses the command line; prints usage and sets exitCode on --help or errors.
bool parseSoakSettings(int argc, char** argv, SoakSettings& settings, int& exitCode);
