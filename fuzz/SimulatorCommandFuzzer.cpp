// The text form of the simulator commands (pit service and raw broadcasts)
// on random texts.
//
// Input: one byte that picks the parser (even: pit command, odd: raw
// broadcast), then the text.
//
// Checked: each text gives a command or a reason, never both; a reason is
// one short line; an accepted pit command is kind 9 with a known mode, its
// first word is that mode's name, a value only where the name takes one;
// an accepted broadcast has its kind and first argument in range; and the
// canonical text of every accepted command parses back to the same command.

#include "fuzz/FuzzCheck.h"
#include "siminput/SimulatorCommand.h"

#include <string>

namespace {

void checkReason(const siminput::CommandParse& parse)
{
    FUZZ_CHECK(!parse.error.empty());
    FUZZ_CHECK(parse.error.size() <= 200);
    for (const char c : parse.error)
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20u);
}

// A command, or a reason and nothing else.
bool accepted(const siminput::CommandParse& parse)
{
    FUZZ_CHECK(parse.command.has_value() == parse.error.empty());
    if (!parse.command)
        checkReason(parse);
    return parse.command.has_value();
}

bool same(const siminput::SimulatorCommand& a, const siminput::SimulatorCommand& b)
{
    return a.kind == b.kind && a.arg1 == b.arg1 && a.arg2 == b.arg2;
}

void checkPit(const std::string& text)
{
    const siminput::CommandParse parse = siminput::parsePitCommand(text);
    if (!accepted(parse))
        return;
    const siminput::SimulatorCommand& command = *parse.command;
    FUZZ_CHECK(command.kind == siminput::pitCommandKind);
    FUZZ_CHECK(command.arg1 >= 0 && command.arg1 <= 12);
    FUZZ_CHECK(command.arg2 >= 0 && command.arg2 <= siminput::maxFirstArgument);
    const siminput::PitCommandName& name = siminput::pitCommandNames[command.arg1];
    FUZZ_CHECK(name.mode == command.arg1);
    FUZZ_CHECK(name.valueName || command.arg2 == 0);
    FUZZ_CHECK(text.find(name.name) != std::string::npos);

    std::string canonical = name.name;
    if (name.valueName)
        canonical += " " + std::to_string(command.arg2);
    const siminput::CommandParse again = siminput::parsePitCommand(canonical);
    FUZZ_CHECK(again.command && same(*again.command, command));
}

void checkBroadcast(const std::string& text)
{
    const siminput::CommandParse parse = siminput::parseRawBroadcast(text);
    if (!accepted(parse))
        return;
    const siminput::SimulatorCommand& command = *parse.command;
    FUZZ_CHECK(command.kind >= 0 && command.kind <= siminput::lastBroadcastKind);
    FUZZ_CHECK(command.arg1 >= 0 && command.arg1 <= siminput::maxFirstArgument);
    std::size_t separators = 0;
    for (const char c : text)
        separators += c == ';';
    FUZZ_CHECK(separators == 2);

    const std::string canonical = std::to_string(command.kind) + ";" +
                                  std::to_string(command.arg1) + ";" +
                                  std::to_string(command.arg2);
    const siminput::CommandParse again = siminput::parseRawBroadcast(canonical);
    FUZZ_CHECK(again.command && same(*again.command, command));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0)
        checkPit(text);
    else
        checkBroadcast(text);
    return 0;
}
