#pragma once

// The simulator commands that clients send as text: pit service by name
// ("fuel 20") and raw broadcasts ("10;1;0"). Turns that text into the kind and
// the two arguments of the simulator's broadcast message, or says what is
// wrong with it. Plain C++, shared by the server and the command-line client.

#include "telemetry/SdkNames.h"

#include <optional>
#include <string>

namespace siminput {

// The broadcast's pit command; its first argument is one of the modes below.
constexpr int pitCommandKind = static_cast<int>(telemetry::BroadcastKind::PitCommand);
// The largest first argument: it travels in 16 bits.
constexpr int maxFirstArgument = 65535;

struct PitCommandName
{
    const char* name;
    int mode;
    const char* valueName; // null when the command takes no value
    const char* meaning;
};

// Every pit command, in the simulator's mode order.
extern const PitCommandName pitCommandNames[13];

// The broadcast's kinds run from 0 to this (their names: telemetry::BroadcastKindNames).
constexpr int lastBroadcastKind = telemetry::LastBroadcastKind;

struct SimulatorCommand
{
    int kind = 0;
    int arg1 = 0;
    int arg2 = 0;
};

// A command, or the one-line reason why the text is none.
struct CommandParse
{
    std::optional<SimulatorCommand> command;
    std::string error;
};

// "NAME" or "NAME VALUE": lower-case names, values whole numbers 0 to 65535; a
// name that takes a value may leave it out (0), one that takes none refuses it.
CommandParse parsePitCommand(const std::string& text);
// The same from its parts: a name and, for the names that take one, a value
// (none: 0).
CommandParse pitCommand(const std::string& name, std::optional<long long> value);

// "KIND;ARG1;ARG2": kind 0 to 13, arg1 0 to 65535, arg2 a 32-bit signed number.
CommandParse parseRawBroadcast(const std::string& text);

} // namespace siminput
