// The vantor-sim program as a user runs it: exit statuses, the memory file
// in the runtime directory, and the status bit cleared however it stops.
#include "platform/WakeFile.h"
#include "telemetry/SdkNames.h"
#include "tests/support/ChildProcess.h"
#include "tests/tools/vantor-sim/SimTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

const std::string Exe = VANTOR_SIM_EXE;

// Puts the program path in front, where argv[0] belongs. The list is taken by value, so the
// caller's arguments stay as they were.
std::vector<std::string> command(std::vector<std::string> args)
{
    args.insert(args.begin(), Exe);
    return args;
}

// A copy of the memory file at one moment. view() points into bytes, so the MemoryFile has to live
// as long as the view is used.
struct MemoryFile
{
    std::vector<std::uint8_t> bytes;
    simtest::BlockView view() const { return simtest::BlockView{bytes.data(), bytes.size()}; }
};

// Reads the file anew on each call; a copy taken earlier does not follow the running program.
MemoryFile readMemory(const simtest::TempDir& dir)
{
    return MemoryFile{simtest::readBytes(dir.file("IRSDKMemMapFileName"))};
}

// Waits until the published tick count passes `above`; the newest tick.
int waitForTickAbove(const simtest::TempDir& dir, int above)
{
    // 300 rounds with a sleep of 10 ms give the program about three seconds to get there.
    for (int i = 0; i < 300; ++i) {
        const MemoryFile m = readMemory(dir);
        // The header takes 112 bytes. With fewer there are no tick counts to look at yet, so the
        // loop just tries again.
        if (m.bytes.size() >= 112) {
            const int tick = m.view().tickCount(m.view().newestBuffer());
            if (tick > above)
                return tick;
        }
        std::this_thread::sleep_for(10ms);
    }
    // Below the limits the tests pass in, so their greater-than checks fail on a time-out.
    return -1;
}

std::vector<std::string> filesIn(const simtest::TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    return names;
}

} // namespace

TEST(Program, HelpPrintsTheUsage)
{
    ChildProcess p(command({"--help"}));
    ASSERT_TRUE(p.started());
    EXPECT_EQ(p.wait(10s), 0);
    // rfind with position 0 matches at the very start or not at all, so nothing may be printed
    // before the usage.
    EXPECT_EQ(p.out.rfind("Usage: vantor-sim", 0), 0u);
}

// A start that must fail. In the table, status 2 stands for a command line that cannot be parsed
// and 1 for a file or folder that cannot be used. The name becomes part of the test's name, so it
// has to be unique and made of letters and digits.
struct BadStart
{
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;
};

class ProgramBadStart : public testing::TestWithParam<BadStart>
{
};

TEST_P(ProgramBadStart, ExitsWithAClearErrorAndPublishesNothing)
{
    simtest::TempDir tmp;
    simtest::writeBytes(tmp.file("empty.bin"), {});
    std::vector<std::string> args = {"--no-window", "--runtime-dir", tmp.path()};
    // The table is built before the temporary folder exists, so EMPTY and NODIR stand in for paths
    // inside it and are replaced on a copy of each argument.
    for (std::string a : GetParam().args) {
        if (a == "EMPTY")
            a = tmp.file("empty.bin");
        if (a == "NODIR")
            a = tmp.file("no-such-folder");
        // The row's arguments come after the common ones. The NODIR row therefore gives
        // --runtime-dir twice, and its error depends on the later one being used.
        args.push_back(a);
    }
    ChildProcess p(command(args));
    ASSERT_TRUE(p.started());
    EXPECT_EQ(p.wait(10s), GetParam().status);
    EXPECT_NE(p.err.find(GetParam().message), std::string::npos) << p.err;
    // The path lies in the folder that the common arguments name, so a file created before the
    // error was noticed would be found here.
    EXPECT_FALSE(std::filesystem::exists(tmp.file("IRSDKMemMapFileName")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgramBadStart,
    testing::Values(
        BadStart{"UnknownOption", {"--bogus"}, 2, "unknown option --bogus"},
        BadStart{"CutOffRecording",
                 {"--replay", simtest::fixturePath("cut-off.ibt")},
                 1,
                 "cut-off.ibt: not a usable telemetry recording"},
        BadStart{"MissingRecording",
                 {"--replay", simtest::fixturePath("missing.ibt")},
                 1,
                 "missing.ibt: no such file"},
        BadStart{"RecordingAsImage",
                 {"--memory", simtest::fixturePath("cut-off.ibt")},
                 1,
                 "not a usable memory image"},
        BadStart{"EmptyImage", {"--memory", "EMPTY"}, 1, "empty.bin: not a usable memory image"},
        BadStart{"MissingRuntimeDir", {"--runtime-dir", "NODIR"}, 1, "runtime directory"}),
    [](const testing::TestParamInfo<BadStart>& info) { return std::string(info.param.name); });

class ProgramStop : public testing::TestWithParam<int>
{
};

// 0 stands for --exit-after; otherwise the signal sent.
TEST_P(ProgramStop, ClearsTheStatusBitAndLeavesOnlyItsFiles)
{
    simtest::TempDir tmp;
    std::vector<std::string> args = {"--no-window", "--runtime-dir", tmp.path()};
    // Long enough that a loaded machine (a sanitizer build on two cores)
    // still sees it running before it stops by itself.
    if (GetParam() == 0) {
        args.push_back("--exit-after");
        args.push_back("4");
    }
    ChildProcess p(command(args));
    ASSERT_TRUE(p.started());
    // The status line shows that the program is up; the memory file is looked at only after that.
    ASSERT_TRUE(p.waitForLine("status tick=", 10s)) << p.out << p.err;

    const int first = waitForTickAbove(tmp, 0);
    ASSERT_GT(first, 0);
    // A second, higher tick shows that samples keep coming and that the first was not a single
    // write.
    EXPECT_GT(waitForTickAbove(tmp, first), first);
    {
        // The checks below share one copy, so they all describe the same moment while the program
        // is still running.
        const MemoryFile m = readMemory(tmp);
        const simtest::BlockView b = m.view();
        // Bit 0 is the connected flag. It has to be seen set here, or finding it clear after the
        // stop would prove nothing.
        EXPECT_EQ(b.status() & 1, 1);
        EXPECT_EQ(b.ver(), 2);
        EXPECT_EQ(b.tickRate(), 60);
        EXPECT_EQ(b.numBuf(), 3);
        EXPECT_NE(b.sessionText().find("TrackName: kestrelbay gp"), std::string::npos);
        // Type 4 is a float.
        EXPECT_EQ(b.var("FuelLevel").type, 4);
    }
    {
        // Raised with the samples, for readers that wait on it.
        platform::WakeFile wake;
        ASSERT_TRUE(wake.open(tmp.path() + "/" + telemetry::DataReadyFileName));
        EXPECT_TRUE(wake.waitWhile(wake.count(), 5s));
    }
    // With 0 nothing is sent and the program has to stop by its own timer.
    if (GetParam() != 0)
        p.signal(GetParam());
    // A signal has to end in a normal exit with status 0. Its default action would kill the
    // process before it could clear the bit.
    EXPECT_EQ(p.wait(10s), 0) << p.err;
    // The file outlives the program, so its last state can still be read.
    EXPECT_EQ(readMemory(tmp).view().status() & 1, 0);
    EXPECT_EQ(filesIn(tmp), (std::vector<std::string>{"IRSDKDataValidEvent", "IRSDKMemMapFileName"}));
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramStop, testing::Values(0, SIGTERM, SIGINT, SIGHUP));

TEST(Program, ReplaysTheRecordingWithItsSessionText)
{
    simtest::TempDir tmp;
    ChildProcess p(command({"--replay", simtest::fixturePath("redbullring-testing.ibt"),
                            "--no-window", "--quiet", "--runtime-dir", tmp.path()}));
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.waitForLine("vantor-sim: publishing recording", 10s)) << p.err;
    ASSERT_GT(waitForTickAbove(tmp, 2), 2);

    const MemoryFile m = readMemory(tmp);
    const simtest::BlockView b = m.view();
    EXPECT_EQ(b.sessionText().rfind("---", 0), 0u);
    EXPECT_NE(b.sessionText().find("TrackName: spielberg gp"), std::string::npos);
    EXPECT_EQ(b.sessionInfoUpdate(), 1);
    // The same 276 variables and 1072 bytes that the recording itself has, so its layout is
    // published whole.
    EXPECT_EQ(b.numVars(), 276);
    EXPECT_EQ(b.bufLen(), 1072);
    // Which record is current depends on timing, so the value is held between the first record, at
    // 932.0 s, and the last, at about 938.483 s. Fuel falls from 60 to about 59.997 over the same
    // records.
    EXPECT_GE(b.value("SessionTime"), 932.0);
    EXPECT_LE(b.value("SessionTime"), 938.49);
    EXPECT_GE(b.value("FuelLevel"), 59.99);
    EXPECT_LE(b.value("FuelLevel"), 60.0);
    EXPECT_EQ(b.value("SessionLapsRemain"), 32767);
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(10s), 0);
    // Checked after the exit, when no more output can follow. The "publishing" line above is
    // printed in spite of --quiet.
    EXPECT_EQ(p.out.find("status tick="), std::string::npos) << "--quiet prints no status";
}

TEST(Program, PublishesAMemoryImageWithRisingTicks)
{
    simtest::TempDir tmp;
    const std::string image = simtest::fixturePath("monza-testing-memory.bin");
    ChildProcess p(
        command({"--memory", image, "--no-window", "--quiet", "--runtime-dir", tmp.path()}));
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.waitForLine("vantor-sim: publishing memory image", 10s)) << p.err;
    // The image's newest tick is 2005 and counting goes on from there, so passing 2010 takes at
    // least six new samples.
    EXPECT_GT(waitForTickAbove(tmp, 2010), 2010);
    const MemoryFile m = readMemory(tmp);
    EXPECT_EQ(m.bytes.size(), simtest::readBytes(image).size());
    EXPECT_EQ(m.view().status() & 1, 1);
    EXPECT_NE(m.view().sessionText().find("TrackName: monza full"), std::string::npos);
    // The tick rises but the session time stays at the image's value, because the same sample is
    // published again and again.
    EXPECT_DOUBLE_EQ(m.view().value("SessionTime"), 53.14999923705867);
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(10s), 0);
}

TEST(Program, ReplacesAnOldMemoryFileInsteadOfWritingIntoIt)
{
    simtest::TempDir tmp;
    const std::string path = tmp.file("IRSDKMemMapFileName");
    // Stands for a file left by an earlier run, filled with bytes that are no valid header.
    simtest::writeBytes(path, std::vector<std::uint8_t>(4096, 0xAB));
    // The word struct is needed because stat is also the name of a function.
    struct stat before
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    ChildProcess p(command({"--no-window", "--quiet", "--runtime-dir", tmp.path()}));
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.waitForLine("vantor-sim: publishing", 10s)) << p.err;
    struct stat after
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // Writing into the old file would keep its inode. A new inode means a new file took its place,
    // so a reader that still maps the old one does not see it change underneath.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(readMemory(tmp).view().ver(), 2);
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(10s), 0);
}

TEST(Program, PrepareDocumentsExitsOrGoesOnPublishing)
{
    simtest::TempDir tmp;
    {
        // Without a source the program writes the documents and ends by itself, so neither
        // --no-window nor --exit-after is given.
        ChildProcess p(
            command({"--prepare-documents", tmp.file("docs"), "--runtime-dir", tmp.path()}));
        ASSERT_TRUE(p.started());
        EXPECT_EQ(p.wait(10s), 0) << p.err;
        EXPECT_TRUE(std::filesystem::is_regular_file(tmp.file("docs/app.ini")));
        EXPECT_TRUE(std::filesystem::is_regular_file(tmp.file("docs/controls.cfg")));
        EXPECT_FALSE(std::filesystem::exists(tmp.file("IRSDKMemMapFileName")));
    }
    {
        // The same folder is used again, so this run also has to accept the documents the first
        // one wrote. Naming --synthetic makes it publish, and the memory file stays behind after
        // the exit.
        ChildProcess p(
            command({"--prepare-documents", tmp.file("docs"), "--synthetic", "--no-window",
                     "--exit-after", "0.5", "--runtime-dir", tmp.path()}));
        ASSERT_TRUE(p.started());
        EXPECT_EQ(p.wait(10s), 0) << p.err;
        EXPECT_TRUE(std::filesystem::exists(tmp.file("IRSDKMemMapFileName")));
    }
}
