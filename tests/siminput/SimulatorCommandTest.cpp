// The text form of the simulator's commands: every pit name with and without
// its value, the raw broadcast's three fields, and the reasons for refusals.
#include "siminput/SimulatorCommand.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

using siminput::CommandParse;

// One row serves both parsers, since both return a CommandParse. A row is either accepted, with
// sent filled and error empty, or refused, with sent empty and error holding the exact reason.
struct CommandRow
{
    // Becomes the last part of the test's name, so it must be unique within its suite and use only
    // characters GoogleTest accepts there, without blanks or hyphens. Empty may appear in both
    // suites because their prefixes differ.
    const char* name;
    std::string text;
    std::optional<siminput::SimulatorCommand> sent; // nothing: refused with error
    // Read only for refused rows. For accepted ones expectParse demands an empty error whatever
    // stands here.
    std::string error;
};

// GoogleTest finds this through the row's namespace, so it must stay beside CommandRow. Failures
// then show the row's name instead of a dump of its bytes.
void PrintTo(const CommandRow& row, std::ostream* out)
{
    *out << row.name;
}

// Checks acceptance first and then only the half that applies: the three fields of a command, or
// the text of the reason. Refusal texts are compared whole, so rewording a message in the parser
// means changing the rows too.
void expectParse(const CommandParse& parse, const CommandRow& row)
{
    // Has to be an ASSERT: it leaves this function on a mismatch, so parse.command is not
    // dereferenced below when the parser refused a row that should pass. The parser's reason is
    // printed to explain such a failure.
    ASSERT_EQ(parse.command.has_value(), row.sent.has_value()) << parse.error;
    if (row.sent) {
        EXPECT_EQ(parse.command->kind, row.sent->kind);
        EXPECT_EQ(parse.command->arg1, row.sent->arg1);
        EXPECT_EQ(parse.command->arg2, row.sent->arg2);
        // An accepted command must not carry a leftover reason.
        EXPECT_TRUE(parse.error.empty());
    } else {
        EXPECT_EQ(parse.error, row.error);
    }
}

// Without this generator the tests would be numbered. With it the first pit row ends in /Clear and
// can be picked by a filter.
std::string rowName(const ::testing::TestParamInfo<CommandRow>& info)
{
    return info.param.name;
}

// Adds nothing to its base, but its name ties the rows of one instantiation to one TEST_P. With a
// shared fixture, pit rows would also run through the raw parser.
class PitCommandText : public ::testing::TestWithParam<CommandRow>
{
};

TEST_P(PitCommandText, GivesKind9WithModeAndValueOrAReason)
{
    expectParse(siminput::parsePitCommand(GetParam().text), GetParam());
}

// Fixes the kind at 9, so that each accepted row states only its mode and value.
siminput::SimulatorCommand pit(int mode, int value)
{
    return {9, mode, value};
}

// A name without its value gives 0, so "rr" and "rr 0" would look the same in the result. Names
// are case-sensitive, and tabs count as blanks. A value may hold digits only: signs and fractions
// are refused, leading zeros are fine. 65535 is the last value accepted and 65536 the first
// refused; the twenty-digit row exceeds even 64 bits and must be refused, not wrapped. Of the
// sixty-letter name, the reason quotes forty letters and then three dots.
INSTANTIATE_TEST_SUITE_P(
    Names, PitCommandText,
    ::testing::Values(
        CommandRow{"Clear", "clear", pit(0, 0), ""},
        CommandRow{"Tearoff", "tearoff", pit(1, 0), ""},
        CommandRow{"Fuel", "fuel 20", pit(2, 20), ""},
        CommandRow{"FuelWithoutValueKeepsTheAmount", "fuel", pit(2, 0), ""},
        CommandRow{"FuelLargest", "fuel 65535", pit(2, 65535), ""},
        CommandRow{"LeftFront", "lf 180", pit(3, 180), ""},
        CommandRow{"RightFront", "rf 181", pit(4, 181), ""},
        CommandRow{"LeftRear", "lr 0", pit(5, 0), ""},
        CommandRow{"RightRear", "rr", pit(6, 0), ""},
        CommandRow{"ClearTires", "cleartires", pit(7, 0), ""},
        CommandRow{"FastRepair", "fastrepair", pit(8, 0), ""},
        CommandRow{"ClearWindshield", "clearwindshield", pit(9, 0), ""},
        CommandRow{"ClearFastRepair", "clearfastrepair", pit(10, 0), ""},
        CommandRow{"ClearFuel", "clearfuel", pit(11, 0), ""},
        CommandRow{"Compound", "compound 2", pit(12, 2), ""},
        CommandRow{"BlanksAround", "  fuel \t 7 ", pit(2, 7), ""},
        CommandRow{"LeadingZeros", "fuel 007", pit(2, 7), ""},
        CommandRow{"Empty", "", std::nullopt, "no pit command given"},
        CommandRow{"OnlyBlanks", "   ", std::nullopt, "no pit command given"},
        CommandRow{"Unknown", "refuel 3", std::nullopt, "unknown pit command \"refuel\""},
        CommandRow{"UpperCase", "Fuel 3", std::nullopt, "unknown pit command \"Fuel\""},
        CommandRow{"ValueOnNameWithout", "tearoff 3", std::nullopt, "tearoff takes no value"},
        CommandRow{"TwoValues", "fuel 3 4", std::nullopt, "fuel takes one value"},
        CommandRow{"ValueTooLarge", "fuel 65536", std::nullopt,
                   "fuel needs a whole number from 0 to 65535, not \"65536\""},
        CommandRow{"NegativeValue", "lf -1", std::nullopt,
                   "lf needs a whole number from 0 to 65535, not \"-1\""},
        CommandRow{"FractionValue", "fuel 2.5", std::nullopt,
                   "fuel needs a whole number from 0 to 65535, not \"2.5\""},
        CommandRow{"PlusSign", "fuel +2", std::nullopt,
                   "fuel needs a whole number from 0 to 65535, not \"+2\""},
        CommandRow{"HugeValue", "fuel 99999999999999999999", std::nullopt,
                   "fuel needs a whole number from 0 to 65535, not \"99999999999999999999\""},
        CommandRow{"LongNameIsCutInTheReason", std::string(60, 'x'), std::nullopt,
                   "unknown pit command \"" + std::string(40, 'x') + "...\""}),
    rowName);

// Separate from PitCommandText so that the raw rows reach only parseRawBroadcast.
class RawBroadcastText : public ::testing::TestWithParam<CommandRow>
{
};

// Unlike the pit form, the kind comes from the text itself, and all three fields must be present.
TEST_P(RawBroadcastText, GivesTheThreeFieldsAsTheyAreOrAReason)
{
    expectParse(siminput::parseRawBroadcast(GetParam().text), GetParam());
}

// The rows walk both edges of each range: 0 to 13 for KIND, 0 to 65535 for ARG1 and the full
// signed 32 bits for ARG2. The number of fields is a separate refusal: ";0;0" has three fields, so
// its empty KIND is reported as a bad number, while "10;1" gets the general form. Each row with a
// bad number has just one, so no row settles which field is reported first. In the last row the
// line break is shown as a question mark, which keeps the reason on one line.
INSTANTIATE_TEST_SUITE_P(
    Fields, RawBroadcastText,
    ::testing::Values(
        CommandRow{"StartDiskTelemetry", "10;1;0", siminput::SimulatorCommand{10, 1, 0}, ""},
        CommandRow{"CameraKindZero", "0;12;3", siminput::SimulatorCommand{0, 12, 3}, ""},
        CommandRow{"VideoCapture", "13;0;0", siminput::SimulatorCommand{13, 0, 0}, ""},
        CommandRow{"Extremes", "12;65535;-2147483648",
                   siminput::SimulatorCommand{12, 65535, INT32_MIN}, ""},
        CommandRow{"LargestArg2", "3;0;2147483647", siminput::SimulatorCommand{3, 0, INT32_MAX},
                   ""},
        CommandRow{"BlanksAroundFields", " 7 ; 0 ;  0 ", siminput::SimulatorCommand{7, 0, 0}, ""},
        CommandRow{"Empty", "", std::nullopt, "expected KIND;ARG1;ARG2"},
        CommandRow{"TwoFields", "10;1", std::nullopt, "expected KIND;ARG1;ARG2"},
        CommandRow{"FourFields", "10;1;0;0", std::nullopt, "expected KIND;ARG1;ARG2"},
        CommandRow{"KindAbove13", "14;0;0", std::nullopt,
                   "KIND needs a whole number from 0 to 13, not \"14\""},
        CommandRow{"NegativeKind", "-1;0;0", std::nullopt,
                   "KIND needs a whole number from 0 to 13, not \"-1\""},
        CommandRow{"EmptyKind", ";0;0", std::nullopt,
                   "KIND needs a whole number from 0 to 13, not \"\""},
        CommandRow{"Arg1Above16Bits", "0;65536;0", std::nullopt,
                   "ARG1 needs a whole number from 0 to 65535, not \"65536\""},
        CommandRow{"NegativeArg1", "0;-1;0", std::nullopt,
                   "ARG1 needs a whole number from 0 to 65535, not \"-1\""},
        CommandRow{"Arg2Above32Bits", "0;0;2147483648", std::nullopt,
                   "ARG2 needs a whole number from -2147483648 to 2147483647, not "
                   "\"2147483648\""},
        CommandRow{"Arg2BelowInt32", "0;0;-2147483649", std::nullopt,
                   "ARG2 needs a whole number from -2147483648 to 2147483647, not "
                   "\"-2147483649\""},
        CommandRow{"Arg2Word", "0;0;x", std::nullopt,
                   "ARG2 needs a whole number from -2147483648 to 2147483647, not \"x\""},
        CommandRow{"LineBreakShownOnOneLine", "0;0;1\n2", std::nullopt,
                   "ARG2 needs a whole number from -2147483648 to 2147483647, not \"1?2\""}),
    rowName);

} // namespace
