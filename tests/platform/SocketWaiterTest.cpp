/*
 * Drives platform::SocketWaiter and the socket calls beside it over a real loopback TCP
 * connection. The fixture owns the pair of sockets: the waiter is attached to the accepted end,
 * while the test feeds, drains or closes the peer end with blocking calls. Wake-ups and stops from
 * outside come from a helper thread that acts after a delay, and a second helper closes the peer
 * if a wait without limit fails to end. Tests that attach a waiter detach it as their last step,
 * before the fixture closes the sockets.
 */
#include "platform/SocketWaiter.h"

#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

using namespace std::chrono_literals;

#ifdef _WIN32
using NativeSocket = SOCKET;
const NativeSocket NoSocket = INVALID_SOCKET;
using Length = int;

// Winsock is started once for the whole run.
class WinsockEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        WSADATA data{};
        ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override { ::WSACleanup(); }
};
// Registered during static initialisation, so it is in place before the tests run. GoogleTest
// takes ownership of the environment and deletes it.
const testing::Environment* const winsock =
    testing::AddGlobalTestEnvironment(new WinsockEnvironment);
#else
using NativeSocket = int;
const NativeSocket NoSocket = -1;
using Length = socklen_t;
#endif

void closeNative(NativeSocket socket)
{
#ifdef _WIN32
    ::closesocket(socket);
#else
    ::close(socket);
#endif
}

// A connected loopback TCP pair: the accepted side is the one a connection
// thread serves; the peer is an ordinary blocking socket the test drives.
class LoopbackPair
{
public:
    // Connects and accepts on one thread: the system completes the connection from the listen
    // queue, so connect() returns before accept() is called. If a step fails, a socket stays
    // NoSocket and connected() reports it.
    LoopbackPair()
    {
        const NativeSocket listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (listener == NoSocket)
            return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port; getsockname() below writes the chosen one back
        // into address, which connect() then uses.
        address.sin_port = 0;
        Length length = sizeof address;
        const bool listening =
            ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        if (listening) {
            peerSocket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            if (peerSocket != NoSocket &&
                ::connect(peerSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                acceptedSocket = ::accept(listener, nullptr, nullptr);
        }
        // Closing the listener does not touch the connection already accepted from it.
        closeNative(listener);
    }
    ~LoopbackPair()
    {
        closeAccepted();
        closePeer();
    }
    // A copy would hold the same handles and close them a second time.
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;

    bool connected() const { return acceptedSocket != NoSocket && peerSocket != NoSocket; }
    std::intptr_t accepted() const { return static_cast<std::intptr_t>(acceptedSocket); }
    std::intptr_t peer() const { return static_cast<std::intptr_t>(peerSocket); }

    // The peer's side, with blocking calls.
    bool peerSend(const std::string& bytes)
    {
        // A send that takes only part of the bytes counts as a failure.
        return ::send(peerSocket, bytes.data(), static_cast<int>(bytes.size()), 0) ==
               static_cast<int>(bytes.size());
    }
    int peerReceive(char* data, int size) { return ::recv(peerSocket, data, size, 0); }
    // Resetting the handle makes a second call do nothing. The destructor relies on that after a
    // test or a Rescue has closed the peer early.
    void closePeer()
    {
        if (peerSocket != NoSocket)
            closeNative(peerSocket);
        peerSocket = NoSocket;
    }
    void closeAccepted()
    {
        if (acceptedSocket != NoSocket)
            closeNative(acceptedSocket);
        acceptedSocket = NoSocket;
    }

private:
    NativeSocket acceptedSocket = NoSocket;
    NativeSocket peerSocket = NoSocket;
};

// Runs action on a thread of its own after a short delay, so that it most
// likely finds the test's thread already blocked; joined at the end.
class Later
{
public:
    // The action is copied into the thread, but what it captures by reference must outlive this
    // object.
    explicit Later(std::function<void()> action)
        : thread([action] {
              std::this_thread::sleep_for(100ms);
              action();
          })
    {
    }
    // The join means the action has finished once the enclosing block is left. Tests put a Later
    // in an inner block so that they look at the results after that.
    ~Later() { thread.join(); }

private:
    std::thread thread;
};

// Ends a wait that would otherwise never return, after a generous time:
// closes the peer, which gives the waiter input (the peer's end) from then
// on, so a wrong result fails the test instead of hanging it.
class Rescue
{
public:
    // The thread uses done and used at once, so both must be initialised before it starts. The
    // pair must outlive this object; as a fixture member it does.
    explicit Rescue(LoopbackPair& pair)
        : thread([this, &pair] {
              const auto deadline = std::chrono::steady_clock::now() + 15s;
              // Polling every 10 ms keeps finish() from having to sit out the 15 seconds.
              while (!done && std::chrono::steady_clock::now() < deadline)
                  std::this_thread::sleep_for(10ms);
              if (!done) {
                  used = true;
                  pair.closePeer();
              }
          })
    {
    }
    ~Rescue() { finish(); }

    // False when the rescue had to step in.
    bool finish()
    {
        // The order matters: set done, join, then read used, which can no longer change. A later
        // call, such as the destructor's, finds the thread already joined and skips the join.
        done = true;
        if (thread.joinable())
            thread.join();
        return !used;
    }

private:
    std::atomic<bool> done{false};
    std::atomic<bool> used{false};
    // Declared last because members are initialised in order of declaration, and the thread reads
    // the two flags above.
    std::thread thread;
};

// Waits in slices until the waiter reports what is wanted, at most about ten
// seconds: only a liveness bound.
template <typename Seen>
bool waitUntil(platform::SocketWaiter& waiter, bool wantInput, bool wantOutput, Seen seen)
{
    // Each slice lasts at most 100 ms and seen is called after every one, also when nothing was
    // ready, so it must check the flags itself.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (seen(waiter.wait(wantInput, wantOutput, 100)))
            return true;
    }
    return false;
}

class SocketWaiterTest : public testing::Test
{
protected:
    // A fatal failure here keeps the test body from running on a broken pair.
    void SetUp() override { ASSERT_TRUE(pair.connected()); }

    // Outlives the locals of a test body, so a waiter or Rescue there is gone before the sockets
    // are closed.
    LoopbackPair pair;
};

struct WakeCase
{
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    bool beforeAttach;
    int wakes;
};

class SocketWaiterWakeTest : public SocketWaiterTest,
                             public testing::WithParamInterface<WakeCase>
{
};

// Wake-ups are remembered but not counted. With thriceAfterAttach, three wake() calls end the
// first wait, and the second wait must run out its 200 ms without being woken.
TEST_P(SocketWaiterWakeTest, wakeBeforeAWaitCountsOnce)
{
    platform::SocketWaiter waiter;
    const auto wakes = [&] {
        for (int i = 0; i < GetParam().wakes; ++i)
            waiter.wake();
    };
    // Wakes given before there is a socket must be kept until the first wait after attach().
    if (GetParam().beforeAttach)
        wakes();
    ASSERT_TRUE(waiter.attach(pair.accepted()));
    if (!GetParam().beforeAttach)
        wakes();

    // The 5000 ms are only an upper limit; the wake-up is already pending, so the wait should end
    // at once.
    const platform::SocketWaiter::Ready first = waiter.wait(true, false, 5000);
    EXPECT_TRUE(first.woken);
    EXPECT_FALSE(first.input);
    const platform::SocketWaiter::Ready second = waiter.wait(true, false, 200);
    EXPECT_FALSE(second.woken) << "earlier wake-ups count once";
    EXPECT_FALSE(second.input);
    waiter.detach();
}

INSTANTIATE_TEST_SUITE_P(Cases, SocketWaiterWakeTest,
                         testing::Values(WakeCase{"onceAfterAttach", false, 1},
                                         WakeCase{"thriceAfterAttach", false, 3},
                                         WakeCase{"onceBeforeAttach", true, 1},
                                         WakeCase{"twiceBeforeAttach", true, 2}),
                         [](const testing::TestParamInfo<WakeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SocketWaiterTest, wakeFromAnotherThreadEndsAWaitWithoutLimit)
{
    platform::SocketWaiter waiter;
    ASSERT_TRUE(waiter.attach(pair.accepted()));
    Rescue rescue(pair);
    // Declared outside the block so that the last result can be checked after the waking thread
    // has been joined.
    platform::SocketWaiter::Ready ready;
    {
        Later wake([&] { waiter.wake(); });
        // Some systems report room to send once, unasked: such a return is
        // waited past.
        for (int i = 0; i < 5 && !ready.woken && !ready.input; ++i)
            ready = waiter.wait(true, false, -1);
    }
    // Checked first: had the rescue closed the peer, the wait would have ended on input and not on
    // the wake-up.
    EXPECT_TRUE(rescue.finish()) << "the wait did not end on the wake-up";
    EXPECT_TRUE(ready.woken);
    EXPECT_FALSE(ready.input);
    waiter.detach();
}

// Stopping is lasting, unlike a wake-up, which the next wait uses up: after stop() each further
// wait returns woken at once.
TEST_F(SocketWaiterTest, stopFromAnotherThreadEndsABlockedReceiveAndEveryLaterWait)
{
    platform::SocketWaiter waiter;
    ASSERT_TRUE(waiter.attach(pair.accepted()));
    Rescue rescue(pair);
    char buffer[64];
    std::ptrdiff_t got = 1;
    {
        Later stop([&] { waiter.stop(); });
        got = waiter.receive(buffer, sizeof buffer);
    }
    EXPECT_TRUE(rescue.finish()) << "the receive did not end on stop()";
    // Either result is accepted for a stopped receive; what counts is that no bytes are reported
    // and that it returned.
    EXPECT_TRUE(got == platform::ReceiveClosed || got == platform::ReceiveNothing) << got;
    EXPECT_TRUE(waiter.stopped());

    // From here on nothing waits, whatever is asked for, even with input there.
    ASSERT_TRUE(pair.peerSend("late"));
    for (int i = 0; i < 3; ++i) {
        // The bytes just sent may be waiting in the socket, yet a stopped waiter must not report
        // them as input.
        const platform::SocketWaiter::Ready ready = waiter.wait(true, false, -1);
        EXPECT_TRUE(ready.woken);
        EXPECT_FALSE(ready.input);
    }
    // Asks for neither input nor output, so only the stop can end this wait.
    const platform::SocketWaiter::Ready ready = waiter.wait(false, false, -1);
    EXPECT_TRUE(ready.woken);
    waiter.detach();
}

// The stop must survive attach(): a connection told to stop before its thread has attached the
// socket must not block in its first receive.
TEST_F(SocketWaiterTest, stopBeforeAttachEndsTheFirstReceive)
{
    platform::SocketWaiter waiter;
    waiter.stop();
    ASSERT_TRUE(waiter.attach(pair.accepted()));
    Rescue rescue(pair);
    char buffer[64];
    const std::ptrdiff_t got = waiter.receive(buffer, sizeof buffer);
    EXPECT_TRUE(rescue.finish()) << "the receive waited although stop() came first";
    EXPECT_TRUE(got == platform::ReceiveClosed || got == platform::ReceiveNothing) << got;
    EXPECT_TRUE(waiter.wait(true, true, -1).woken);
    waiter.detach();
}

TEST_F(SocketWaiterTest, inputIsReportedAndReceiveNowTakesIt)
{
    platform::SocketWaiter waiter;
    ASSERT_TRUE(waiter.attach(pair.accepted()));
    char buffer[64];
    // With nothing sent yet, the call has to come back with ReceiveNothing instead of blocking.
    EXPECT_EQ(platform::receiveNow(pair.accepted(), buffer, sizeof buffer),
              platform::ReceiveNothing);

    ASSERT_TRUE(pair.peerSend("hello"));
    std::string received;
    // TCP may deliver the five bytes in pieces, so they are gathered over as many reports as it
    // takes. A report without bytes adds nothing and the wait goes on.
    ASSERT_TRUE(waitUntil(waiter, true, false, [&](const platform::SocketWaiter::Ready& ready) {
        if (!ready.input)
            return false;
        const std::ptrdiff_t got = platform::receiveNow(pair.accepted(), buffer, sizeof buffer);
        if (got > 0)
            received.append(buffer, static_cast<std::size_t>(got));
        return received.size() >= 5;
    }));
    EXPECT_EQ(received, "hello");
    EXPECT_EQ(platform::receiveNow(pair.accepted(), buffer, sizeof buffer),
              platform::ReceiveNothing);
    waiter.detach();
}

struct CloseCase
{
    const char* name;
    std::string before; // sent by the peer before it closes
};

class SocketWaiterCloseTest : public SocketWaiterTest,
                              public testing::WithParamInterface<CloseCase>
{
};

// Closing must not lose data: in the dataThenClose case the ten bytes of "last words" are received
// first, and ReceiveClosed comes after them.
TEST_P(SocketWaiterCloseTest, peerCloseGivesReceiveNowZero)
{
    platform::SocketWaiter waiter;
    ASSERT_TRUE(waiter.attach(pair.accepted()));
    if (!GetParam().before.empty()) {
        ASSERT_TRUE(pair.peerSend(GetParam().before));
    }
    pair.closePeer();

    std::string received;
    // Kept outside the lambda so that the failure message can show the last result.
    std::ptrdiff_t last = platform::ReceiveNothing;
    char buffer[64];
    // Input is reported once per arrival on some systems: after a report
    // everything buffered is taken before waiting again.
    ASSERT_TRUE(waitUntil(waiter, true, false, [&](const platform::SocketWaiter::Ready& ready) {
        if (!ready.input)
            return false;
        // The loop ends on ReceiveClosed, which finishes the wait, or on a result without bytes,
        // after which the next slice waits again.
        while ((last = platform::receiveNow(pair.accepted(), buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<std::size_t>(last));
        return last == platform::ReceiveClosed;
    })) << "last receive " << last;
    EXPECT_EQ(received, GetParam().before);
    EXPECT_EQ(platform::receiveNow(pair.accepted(), buffer, sizeof buffer),
              platform::ReceiveClosed)
        << "the end stays reported";
    waiter.detach();
}

INSTANTIATE_TEST_SUITE_P(Cases, SocketWaiterCloseTest,
                         testing::Values(CloseCase{"closeAlone", ""},
                                         CloseCase{"dataThenClose", "last words"}),
                         [](const testing::TestParamInfo<CloseCase>& info) {
                             return std::string(info.param.name);
                         });

// Fills the connection until a send takes nothing, lets a second thread read it empty, and checks
// that the waiter reports room and that no byte was lost or reordered on the way.
TEST_F(SocketWaiterTest, outputIsReportedOnceThePeerDrainsAFullBuffer)
{
    platform::SocketWaiter waiter;
    ASSERT_TRUE(waiter.attach(pair.accepted()));

    // Fill the send buffer (and the peer's receive buffer behind it).
    std::vector<char> chunk(64 * 1024);
    std::size_t sent = 0;
    bool full = false;
    // The bound of 4096 rounds of 64 KiB, 256 MiB in all, keeps the loop finite if the buffer
    // never fills.
    for (int i = 0; i < 4096 && !full; ++i) {
        // The byte at stream position n is n % 251, so the reader can check it from the position
        // alone. 251 does not divide the chunk size: after one whole chunk the next starts with
        // 65536 % 251 = 25, so a lost or repeated chunk shows.
        for (std::size_t j = 0; j < chunk.size(); ++j)
            chunk[j] = static_cast<char>((sent + j) % 251);
        const std::ptrdiff_t taken = platform::sendNow(pair.accepted(), chunk.data(), chunk.size());
        ASSERT_GE(taken, 0);
        if (taken == 0)
            full = true;
        // A send may take only part of the chunk. The next round builds its pattern from the new
        // position, so the stream continues without a gap.
        sent += static_cast<std::size_t>(taken);
    }
    ASSERT_TRUE(full) << "the send buffer never filled after " << sent << " bytes";

    // The peer takes everything sent so far, checking the order.
    std::atomic<bool> inOrder{true};
    std::atomic<std::size_t> drained{0};
    // The thread reads sent without a lock, which holds because sent no longer changes once the
    // thread has started.
    std::thread reader([&] {
        std::vector<char> buffer(16 * 1024);
        while (drained < sent) {
            // Never asks for more than is left of the pattern, so the "more" sent below stays in
            // the socket for the final check.
            const std::size_t left = std::min(buffer.size(), sent - drained);
            const int got = pair.peerReceive(buffer.data(), static_cast<int>(left));
            // On an end or an error drained stays short of sent, which the comparison after the
            // join catches.
            if (got <= 0)
                return;
            for (int k = 0; k < got; ++k)
                if (buffer[static_cast<std::size_t>(k)] !=
                    static_cast<char>((drained + static_cast<std::size_t>(k)) % 251))
                    inOrder = false;
            drained += static_cast<std::size_t>(got);
        }
    });

    // Room is reported as the peer reads, and a send then takes bytes (a
    // report may come before the room does; it is tried, not trusted).
    const char more[] = "more";
    std::ptrdiff_t taken = 0;
    const bool roomCame =
        waitUntil(waiter, false, true, [&](const platform::SocketWaiter::Ready& ready) {
            if (!ready.output)
                return false;
            taken = platform::sendNow(pair.accepted(), more, sizeof more - 1);
            // Zero means no room yet, so the wait goes on. A negative result ends it too and then
            // fails the check of taken below.
            return taken != 0;
        });
    // Without room the reader may still be blocked in its receive, and the join below would hang.
    if (!roomCame)
        pair.closeAccepted(); // ends the reader
    // Joined before the next ASSERT, which may leave the function: destroying a thread that is
    // still joinable ends the program.
    reader.join();
    ASSERT_TRUE(roomCame) << "no room reported after the peer drained " << drained << " of "
                          << sent << " bytes";
    ASSERT_EQ(drained.load(), sent);
    EXPECT_TRUE(inOrder);
    ASSERT_EQ(taken, static_cast<std::ptrdiff_t>(sizeof more - 1));
    // Five zeroed bytes of which four are received, so the text stays terminated for the
    // comparison.
    char tail[sizeof more] = {};
    EXPECT_EQ(pair.peerReceive(tail, sizeof more - 1), static_cast<int>(sizeof more - 1));
    EXPECT_STREQ(tail, more);
    waiter.detach();
}

TEST_F(SocketWaiterTest, peerAddressOfALoopbackConnection)
{
    for (const std::intptr_t side : {pair.accepted(), pair.peer()}) {
        const std::string address = platform::peerAddress(side);
        // The second form is the same IPv4 address mapped into IPv6.
        EXPECT_TRUE(address == "127.0.0.1" || address == "::ffff:127.0.0.1") << address;
    }
}

TEST_F(SocketWaiterTest, sendWithoutDelayTurnsOffCoalescing)
{
    // Reads the option back from the system, so the test sees the socket's real state. The cast to
    // char* is what Winsock's getsockopt() expects.
    const auto noDelay = [](std::intptr_t socket) {
        int value = 0;
        Length length = sizeof value;
        ::getsockopt(static_cast<NativeSocket>(socket), IPPROTO_TCP, TCP_NODELAY,
                     reinterpret_cast<char*>(&value), &length);
        return value != 0;
    };
    // Without this check the test could pass on a socket that had the option on from the start.
    ASSERT_FALSE(noDelay(pair.accepted())); // TCP's default
    platform::sendWithoutDelay(pair.accepted());
    EXPECT_TRUE(noDelay(pair.accepted()));
}

TEST_F(SocketWaiterTest, socketCallsTellASocket)
{
    EXPECT_TRUE(platform::isSocket(pair.accepted()));
    // Not part of the pair, so the test closes it itself. It was never connected: it must still
    // count as a socket although it has no peer.
    const NativeSocket unconnected = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(unconnected, NoSocket);
    EXPECT_TRUE(platform::isSocket(static_cast<std::intptr_t>(unconnected)));
    EXPECT_EQ(platform::peerAddress(static_cast<std::intptr_t>(unconnected)), "");
    closeNative(unconnected);
}

} // namespace
