#pragma once

#include "bench/soak/SoakLedger.h"

#include <cstdint>
#include <deque>
#include <random>
#include <string>

#include <netinet/in.h>

// One soak client: until the deadline it connects, picks one behaviour at
// random (poll 207/208 and friends in pipelined bursts, send junk, stall in
// the middle of a frame, reset the connection, connect and close at once),
// checks every answer against its request and reports to the ledger.
class SoakClient
{
public:
    struct Config
    {
        sockaddr_in address{};
        std::int64_t deadline = 0;
        bool checkPayloads = false; // the target is Vantor: payloads are checked too
        bool longStall = false;     // stall once past the server's 10 s read limit
        std::uint32_t seed = 1;
        int index = 0;
        int answerTimeoutMs = 10000; // an open connection owes each answer this soon
        int arrivalSpreadMs = 1000;  // the first connect comes up to this late
    };

    SoakClient(const Config& config, SoakLedger& ledger);
    void run();

private:
    struct Pending
    {
        int command;
        int clientId;
        std::int64_t sentAt;
    };
    enum class Io
    {
        Ok,
        Closed,
        Failed
    };

    bool connect();
    void closeGraceful();
    void closeReset();
    Io sendBytes(const std::string& bytes);
    Io request(int command, const std::string& payload = {});
    // Waits for every pending answer; on the server closing, reports it.
    Io awaitAnswers(int timeoutMs);
    void serverGone(bool afterLongStall = false);
    void fail(const std::string& what);
    bool payloadLooksRight(int command, std::string_view payload) const;

    int nextClientId();
    int randomCommand();
    int uniform(int low, int high);
    bool timeLeft(std::int64_t needNs = 0) const;
    void pause(int ms);

    void poll();
    void junk();
    void stallInBody();
    void stallInHeader();
    void stallPastReadLimit();
    void resetMidRequest();
    void connectAndClose();

    Config config;
    SoakLedger& ledger;
    std::mt19937 random;
    int fd = -1;
    std::string inbuf;
    std::deque<Pending> pending;
    std::int64_t lastAlive = 0;
    int sequence = 0;
    const char* activity = "connecting";
};
