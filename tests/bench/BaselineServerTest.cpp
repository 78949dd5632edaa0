/*
 * Runs the baseline server on a loopback port and checks what comes back over real sockets. The
 * fixture starts the server and resolves its address for each test. The stream cases send raw
 * bytes in one go through exchange(), which cuts the reply bytes into frames, and compare
 * commands, client ids and sizes. The last test uses BlockingClient instead, to see a stop end the
 * connection and a second start serve again.
 */
#include "bench/BaselineServer.h"
#include "bench/BlockingClient.h"
#include "bench/SocketUtil.h"
#include "bench/WireFrame.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Size of a whole reply frame, not just its payload: the server gets it at construction, and the
// scanned frame size must equal it.
constexpr std::size_t ReplySize = 300;

class BaselineServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Writing to a socket the peer has closed raises SIGPIPE, which would end the test
        // program. Ignored, it becomes an ordinary send error.
        std::signal(SIGPIPE, SIG_IGN);
        std::string error;
        // Port 0 lets the system choose a free port, so server.port() can only be used for the
        // address after the start.
        ASSERT_TRUE(server.start(0, &error)) << error;
        ASSERT_TRUE(sockutil::resolve("127.0.0.1", server.port(), address, &error)) << error;
    }

    // Sends raw bytes and collects the reply frames until `count` came or
    // nothing arrives for a while.
    std::vector<wire::Frame> exchange(int fd, const std::string& bytes, std::size_t count,
                                      std::string& storage)
    {
        EXPECT_TRUE(sockutil::sendAll(fd, bytes.data(), bytes.size(), 2000));
        std::vector<wire::Frame> frames;
        std::size_t used = 0;
        while (frames.size() < count && sockutil::waitReadable(fd, 300)) {
            char chunk[4096];
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            // Zero means the peer closed and a negative value an error; either way the frames
            // found so far are returned.
            if (n <= 0)
                break;
            storage.append(chunk, static_cast<std::size_t>(n));
            // All of storage is scanned again after each chunk, because append() may move the
            // buffer. A frame cut off by the chunk's end simply waits for more bytes.
            frames.clear();
            used = 0;
            wire::Frame f;
            while (wire::scanFrame(std::string_view(storage).substr(used), f) ==
                   wire::ScanResult::Complete) {
                frames.push_back(f);
                used += f.size;
            }
        }
        return frames;
    }

    BaselineServer server{ReplySize};
    sockaddr_in address{};
};

struct StreamCase
{
    const char* name;
    std::string bytes;
    std::vector<std::pair<int, int>> replies; // command, client id
};

class BaselineStream : public BaselineServerTest, public ::testing::WithParamInterface<StreamCase>
{
};

TEST_P(BaselineStream, AnswersEveryCompleteFrameInOrder)
{
    const StreamCase& c = GetParam();
    std::string error;
    const int fd = sockutil::connectWithTimeout(address, 2000, &error);
    ASSERT_GE(fd, 0) << error;
    std::string storage;
    // Asks for one frame more than expected, so a surplus reply is noticed. The price is a 300 ms
    // wait at the end of each good case.
    const auto frames = exchange(fd, c.bytes, c.replies.size() + 1, storage);
    ASSERT_EQ(frames.size(), c.replies.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].command, c.replies[i].first);
        EXPECT_EQ(frames[i].clientId, c.replies[i].second);
        EXPECT_EQ(frames[i].size, ReplySize);
    }
    close(fd);
}

// In the last case only 203 gets a reply; an answer to 201, 204 or 210 would raise the frame
// count.
INSTANTIATE_TEST_SUITE_P(
    Streams, BaselineStream,
    ::testing::Values(StreamCase{"pipelined",
                                 wire::buildFrame(207, 1, "") + wire::buildFrame(208, 2, "") +
                                     wire::buildFrame(202, 3, ""),
                                 {{207, 1}, {208, 2}, {202, 3}}},
                      StreamCase{
                          "junkBeforeAFrame", "xx@zz;" + wire::buildFrame(207, 9, ""), {{207, 9}}},
                      StreamCase{"unansweredCodesAreDropped",
                                 wire::buildFrame(201, 1, "Dash") + wire::buildFrame(204, 2, "") +
                                     wire::buildFrame(210, 3, "") + wire::buildFrame(203, 4, ""),
                                 {{203, 4}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BaselineServerTest, StopClosesClientsAndStartsAgain)
{
    BlockingClient client;
    BlockingClient::Reply reply;
    ASSERT_TRUE(client.connect(address, 2000)) << client.lastError();
    ASSERT_TRUE(client.request(207, 1, "", 2000, reply)) << client.lastError();
    EXPECT_EQ(reply.frameSize, ReplySize);

    server.stop();
    EXPECT_FALSE(client.request(207, 2, "", 2000, reply));

    std::string error;
    ASSERT_TRUE(server.start(0, &error)) << error;
    // The restart may get another port, so the old address cannot be reused.
    ASSERT_TRUE(sockutil::resolve("127.0.0.1", server.port(), address, &error));
    BlockingClient again;
    ASSERT_TRUE(again.connect(address, 2000)) << again.lastError();
    ASSERT_TRUE(again.request(208, 7, "", 2000, reply)) << again.lastError();
    EXPECT_EQ(reply.command, 208);
    EXPECT_EQ(reply.clientId, 7);
}

} // namespace
