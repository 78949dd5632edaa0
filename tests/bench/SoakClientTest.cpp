#include "bench/soak/SoakClient.h"
#include "bench/BaselineServer.h"
#include "bench/SocketUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace {

using Action = BaselineServer::ReplyAction;

struct FaultCase
{
    const char* name;
    Action fault; // done to every 7th answer
    bool passes;  // the soak finds nothing wrong
};

class SoakClientAgainst : public ::testing::TestWithParam<FaultCase>
{
};

// A few soak clients for one second against a server that answers every
// frame (the baseline), or one that loses, misaddresses or cuts off some
// answers while nothing stops it: the soak must tell the two apart.
TEST_P(SoakClientAgainst, TellsAFaultyServerFromASoundOne)
{
    std::signal(SIGPIPE, SIG_IGN);
    const FaultCase& c = GetParam();
    BaselineServer server(300);
    server.setReplyPolicy([&c](std::uint64_t n) { return n % 7 == 6 ? c.fault : Action::Answer; });
    std::string error;
    ASSERT_TRUE(server.start(0, &error)) << error;

    const std::int64_t begin = sockutil::nowNs();
    SoakLedger ledger(begin);
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i) {
        SoakClient::Config config;
        ASSERT_TRUE(sockutil::resolve("127.0.0.1", server.port(), config.address, &error));
        config.deadline = begin + 1'000'000'000;
        config.seed = 11u + static_cast<std::uint32_t>(i);
        config.index = i;
        config.answerTimeoutMs = 500;
        config.arrivalSpreadMs = 0;
        clients.emplace_back([config, &ledger] { SoakClient(config, ledger).run(); });
    }
    for (std::thread& t : clients)
        t.join();
    server.stop();

    EXPECT_GT(ledger.answers.load(), 0u);
    EXPECT_EQ(ledger.verify(), c.passes);
}

INSTANTIATE_TEST_SUITE_P(Servers, SoakClientAgainst,
                         ::testing::Values(FaultCase{"sound", Action::Answer, true},
                                           FaultCase{"losesAnswers", Action::Drop, false},
                                           FaultCase{"misaddressesAnswers", Action::WrongClientId,
                                                     false},
                                           FaultCase{"closesConnections", Action::Close, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
