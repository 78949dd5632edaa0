#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
};

// Parses the command line; prints usage and sets exitCode on --help or errors.
bool parseSoakSettings(int argc, char** argv, SoakSettings& settings, int& exitCode);
