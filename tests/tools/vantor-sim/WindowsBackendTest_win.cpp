// The Windows side as a reader sees it: the named mapping and the
// auto-reset data-ready event, and the window that takes the registered
// broadcast message and keys.
#include "tools/vantor-sim/Publisher.h"
#include "tools/vantor-sim/SharedRegion.h"
#include "tests/tools/vantor-sim/SimTestSupport.h"
#include "tools/vantor-sim/SimWindow.h"
#include "tools/vantor-sim/SyntheticSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <windows.h>

using namespace vsim;

namespace {

// Opens the mapping by its name, as a process that knows nothing of the region object would.
// Create it only once the region exists, and check data before use: it stays null when either the
// open or the map fails. Copies would unmap and close the same handles twice.
struct ReaderView
{
    HANDLE mapping = nullptr;
    const std::uint8_t* data = nullptr;

    ReaderView()
    {
        mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, L"Local\\IRSDKMemMapFileName");
        if (mapping)
            data = static_cast<const std::uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    }
    ~ReaderView()
    {
        if (data)
            UnmapViewOfFile(data);
        if (mapping)
            CloseHandle(mapping);
    }
    simtest::BlockView view() const
    {
        // The system reports the view's length in whole pages: with 4 KiB pages, a region of 5000
        // bytes comes back as 8192. That is why the first test asks for at least the wanted size,
        // not the exact one.
        MEMORY_BASIC_INFORMATION info{};
        VirtualQuery(data, &info, sizeof info);
        // The block points into the mapping, so it shows later samples too, and it is valid only
        // while this ReaderView lives.
        return simtest::BlockView{data, info.RegionSize};
    }
};

// Handles the window's messages until a line containing `part` arrived.
bool pumpUntil(SimWindow& window, const std::vector<std::string>& lines, const std::string& part)
{
    // The limit on rounds makes a message that never comes fail the test. The lines are searched
    // before pumping, so one that arrived earlier counts as well.
    for (int i = 0; i < 200; ++i) {
        for (const std::string& line : lines) {
            if (line.find(part) != std::string::npos)
                return true;
        }
        window.pump(10);
    }
    return false;
}

} // namespace

TEST(WindowsBackend, PublishesInTheNamedMappingAndSetsTheEventPerSample)
{
    SyntheticSource source;
    const std::size_t size = Publisher::requiredSize(source.layout(), source.sessionCapacity());
    std::string error;
    std::unique_ptr<SharedRegion> region = createSharedRegion(size, {}, error);
    ASSERT_TRUE(region) << error;
    // Held by pointer so that the test can end the publisher while the region and the reader's
    // view live on.
    auto publisher = std::make_unique<Publisher>(*region);
    ASSERT_TRUE(publisher->layOut(source.layout(), source.sessionCapacity(), error)) << error;
    ASSERT_TRUE(publisher->setSessionInfo(source.sessionInfo(), error));

    ReaderView reader;
    ASSERT_NE(reader.data, nullptr) << "mapping not found by name (error " << GetLastError() << ")";
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, L"Local\\IRSDKDataValidEvent");
    ASSERT_NE(event, nullptr) << "event not found by name";

    std::vector<std::uint8_t> record;
    source.nextSample(record);
    publisher->publish(record.data());
    publisher->setConnected(true);
    // An auto-reset event holds one signal at most, and the first successful wait takes it, so the
    // second wait, with a timeout of 0, must find nothing.
    EXPECT_EQ(WaitForSingleObject(event, 2000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "the event resets itself";

    simtest::BlockView b = reader.view();
    ASSERT_GE(b.size, size);
    EXPECT_EQ(b.ver(), 2);
    EXPECT_EQ(b.status() & 1, 1);
    EXPECT_EQ(b.numBuf(), 3);
    EXPECT_EQ(b.tickCount(b.newestBuffer()), 1);
    EXPECT_NE(b.sessionText().find("TrackName: kestrelbay gp"), std::string::npos);
    EXPECT_NEAR(b.value("FuelLevel"), SyntheticSource::StartFuelLtr, 0.01);

    source.nextSample(record);
    publisher->publish(record.data());
    EXPECT_EQ(WaitForSingleObject(event, 2000), WAIT_OBJECT_0);
    EXPECT_EQ(b.tickCount(b.newestBuffer()), 2);

    // The reader's own view keeps the memory mapped, so b can still be read afterwards.
    publisher.reset();
    EXPECT_EQ(b.status() & 1, 0) << "status bit cleared when publishing ends";
    CloseHandle(event);
}

TEST(WindowsBackend, WindowTakesTheRegisteredBroadcastAndKeys)
{
    std::vector<std::string> lines;
    std::string error;
    std::unique_ptr<SimWindow> window = openSimWindow(
        "test", [&](const std::string& line) { lines.push_back(line); }, error);
    ASSERT_TRUE(window) << error;
    window->pump(0);

    HWND hwnd = FindWindowW(nullptr, L"iRacing.com Simulator");
    ASSERT_NE(hwnd, nullptr);
    wchar_t className[64] = {};
    GetClassNameW(hwnd, className, 64);
    EXPECT_STREQ(className, L"SimWinClass");

    // Windows gives the same number for the same string throughout a session, which is how sender
    // and window agree on the message. 0 means failure.
    const UINT message = RegisterWindowMessageW(L"IRSDK_BROADCASTMSG");
    ASSERT_NE(message, 0u);
    // The low word is the kind and the high word the first argument, so MAKEWPARAM(8, 0) with an
    // lParam of 2 is reported as kind=8 arg1=0 arg2=2.
    SendNotifyMessageW(HWND_BROADCAST, message, MAKEWPARAM(8, 0), 2);
    EXPECT_TRUE(pumpUntil(*window, lines, "broadcast kind=8 arg1=0 arg2=2"));
    // The second argument has to keep its sign on the way: -1 must not come out as a large
    // positive number.
    PostMessageW(hwnd, message, MAKEWPARAM(3, 2), LPARAM(-1));
    EXPECT_TRUE(pumpUntil(*window, lines, "broadcast kind=3 arg1=2 arg2=-1"));

    PostMessageW(hwnd, WM_KEYDOWN, 13, 0);
    PostMessageW(hwnd, WM_KEYUP, 13, LPARAM(0xC0000001));
    EXPECT_TRUE(pumpUntil(*window, lines, "key up vk=13"));
    // Posted messages are handled in order, so once the key-up line is there, the key-down line
    // must be too.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "key down vk=13"), lines.end());
}

TEST(WindowsBackend, ProgramPublishesUntilItStopsAndThenClearsTheStatusBit)
{
    // The build tree's path, as Wine sees it when the tests run there.
    std::wstring exe;
    for (const char c : std::string(VANTOR_SIM_EXE))
        exe += c == '/' ? L'\\' : wchar_t(c);
    // Wine shows the Unix root as drive Z:, so /build/sim becomes Z:\build\sim. A path that starts
    // with a drive letter stays as it is.
    if (!exe.empty() && exe[0] == L'\\')
        exe = L"Z:" + exe;
    // Long enough to be running still when this test, slowed by a busy
    // machine, first looks; the test waits for its end in any case.
    std::wstring commandLine = L"\"" + exe + L"\" --no-window --quiet --exit-after 8";

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process))
        << "error " << GetLastError();

    HANDLE event = nullptr;
    // The program needs time to start and create the event; 500 tries 10 ms apart give it about 5
    // s.
    for (int i = 0; i < 500 && !event; ++i) {
        event = OpenEventW(SYNCHRONIZE, FALSE, L"Local\\IRSDKDataValidEvent");
        if (!event)
            Sleep(10);
    }
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 2000), WAIT_OBJECT_0);

    ReaderView reader;
    ASSERT_NE(reader.data, nullptr);
    const simtest::BlockView b = reader.view();
    EXPECT_EQ(b.status() & 1, 1);
    EXPECT_NE(b.sessionText().find("TrackName: kestrelbay gp"), std::string::npos);
    const int tick = b.tickCount(b.newestBuffer());
    EXPECT_EQ(WaitForSingleObject(event, 2000), WAIT_OBJECT_0);
    EXPECT_GT(b.tickCount(b.newestBuffer()), tick);

    ASSERT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
    // A value other than 0, so that a failed query cannot pass for a successful exit.
    DWORD exitCode = 99;
    GetExitCodeProcess(process.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(b.status() & 1, 0) << "status bit cleared when the program ends";
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(event);
}

TEST(WindowsBackend, TakesOverAStaleMappingButNotALivePublishersOne)
{
    SyntheticSource source;
    const std::size_t size = Publisher::requiredSize(source.layout(), source.sessionCapacity());
    std::string error;
    std::unique_ptr<SharedRegion> first = createSharedRegion(size, {}, error);
    ASSERT_TRUE(first) << error;
    Publisher publisher(*first);
    ASSERT_TRUE(publisher.layOut(source.layout(), source.sessionCapacity(), error));
    std::vector<std::uint8_t> record;
    source.nextSample(record);
    publisher.publish(record.data());
    publisher.setConnected(true);

    // Connected and ticking: a second publisher is refused.
    std::atomic<bool> ticking{true};
    std::thread ticker([&] {
        while (ticking) {
            publisher.publish(record.data());
            Sleep(5);
        }
    });
    std::unique_ptr<SharedRegion> second = createSharedRegion(size, {}, error);
    // The thread is stopped and joined before the checks: leaving the test with a joinable
    // std::thread would end the whole program.
    ticking = false;
    ticker.join();
    EXPECT_FALSE(second);
    EXPECT_NE(error.find("another simulator"), std::string::npos) << error;

    // Connected but still (its publisher hung or gone): taken over, cleared.
    error.clear();
    // The first region still holds the named mapping and its status bit is still set; only the
    // lack of new samples tells this case from the one above.
    std::unique_ptr<SharedRegion> third = createSharedRegion(size, {}, error);
    ASSERT_TRUE(third) << error;
    const simtest::BlockView b{third->data(), third->size()};
    EXPECT_EQ(b.status(), 0);
    EXPECT_EQ(b.ver(), 0);
}
