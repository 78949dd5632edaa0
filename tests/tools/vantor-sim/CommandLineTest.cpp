// Options of vantor-sim, good and bad, as a table.
#include "tools/vantor-sim/CommandLine.h"

#include <gtest/gtest.h>

using namespace vsim;

namespace {

// One accepted command line and the options it must give. A row states all the fields, so a
// default that changes shows up as well.
struct GoodRow
{
    std::vector<std::string> args;
    Options::Source source;
    std::string input;
    bool publish;
    // The opposite of Options::noWindow, hence the negation in the loop.
    bool window;
    bool quiet;
    double exitAfter;
};

// A refused command line with a part of the message it must produce.
struct BadRow
{
    std::vector<std::string> args;
    std::string errorPart;
};

} // namespace

TEST(CommandLine, AcceptsTheDocumentedForms)
{
    using S = Options::Source;
    // --prepare-documents by itself turns publishing off, and naming a source turns it on again.
    // The two rows with "docs" and a synthetic source differ in nothing but publish, because
    // Synthetic is also the default source.
    const GoodRow rows[] = {
        {{}, S::Synthetic, "", true, true, false, 0.0},
        {{"--replay", "a.ibt"}, S::Replay, "a.ibt", true, true, false, 0.0},
        {{"--replay=b.ibt", "--no-window", "--quiet"}, S::Replay, "b.ibt", true, false, true, 0.0},
        {{"--memory", "m.bin", "--exit-after", "2.5"}, S::Memory, "m.bin", true, true, false, 2.5},
        {{"--prepare-documents", "docs"}, S::Synthetic, "", false, true, false, 0.0},
        {{"--prepare-documents=docs", "--synthetic"}, S::Synthetic, "", true, true, false, 0.0},
        {{"--prepare-documents", "docs", "--replay", "r.ibt"},
         S::Replay,
         "r.ibt",
         true,
         true,
         false,
         0.0},
    };
    for (const GoodRow& row : rows) {
        const ParsedCommandLine p = parseCommandLine(row.args);
        // Stops at the first refused row, since its options would mean nothing.
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.options.source, row.source);
        EXPECT_EQ(p.options.inputPath, row.input);
        EXPECT_EQ(p.options.publish, row.publish);
        EXPECT_EQ(!p.options.noWindow, row.window);
        EXPECT_EQ(p.options.quiet, row.quiet);
        EXPECT_DOUBLE_EQ(p.options.exitAfterSeconds, row.exitAfter);
    }
    // --help is an ordinary flag here: parsing succeeds and the options beside it are still filled
    // in.
    const ParsedCommandLine p = parseCommandLine({"--runtime-dir", "/run/x", "--help"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.options.runtimeDir, "/run/x");
    EXPECT_TRUE(p.options.help);
}

TEST(CommandLine, RejectsBadOptionsWithAReason)
{
    // A missing value and an empty one, as in "--replay=", give the same message. --synthetic
    // counts as a source, so it clashes with --replay. For --exit-after, zero and negative numbers
    // are refused along with words, and 1e400 is too large for a double.
    const BadRow rows[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"-x"}, "unknown option -x"},
        {{"stray"}, "unexpected argument stray"},
        {{"--replay"}, "--replay needs a file"},
        {{"--replay="}, "--replay needs a file"},
        {{"--memory"}, "--memory needs a file"},
        {{"--runtime-dir"}, "--runtime-dir needs a folder"},
        {{"--prepare-documents"}, "--prepare-documents needs a folder"},
        {{"--replay", "a.ibt", "--memory", "b.bin"}, "one source at most"},
        {{"--synthetic", "--replay", "a.ibt"}, "one source at most"},
        {{"--exit-after", "soon"}, "--exit-after needs a number"},
        {{"--exit-after", "-1"}, "--exit-after needs a number"},
        {{"--exit-after", "0"}, "--exit-after needs a number"},
        {{"--exit-after", "1e400"}, "--exit-after needs a number"},
        {{"--quiet=yes"}, "--quiet takes no value"},
    };
    for (const BadRow& row : rows) {
        const ParsedCommandLine p = parseCommandLine(row.args);
        // front() needs at least one argument, so a row with an empty list cannot go into this
        // table.
        EXPECT_FALSE(p.ok) << row.args.front();
        EXPECT_NE(p.error.find(row.errorPart), std::string::npos) << p.error;
    }
}

TEST(CommandLine, UsageNamesEveryOption)
{
    // The placeholders are part of the searched text, so renaming FILE or DIR in the usage fails
    // here too.
    const std::string usage = usageText();
    for (const char* option :
         {"--synthetic", "--replay FILE.ibt", "--memory FILE", "--runtime-dir DIR", "--no-window",
          "--quiet", "--exit-after SECONDS", "--prepare-documents DIR", "--help"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}
