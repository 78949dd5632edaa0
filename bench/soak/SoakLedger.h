#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// What the clients of one soak phase saw, collected from all client threads,
// and the rules that decide whether it passed.
//
// A request is owed an answer when
//  (a) the server did not close its connection: every request on a
//      connection that the client closes itself is answered, in order,
//      within 10 s; or
//  (b) the server answered a later request on the same connection: replies
//      come in request order, so an answer that skips a request is a failure
//      at once; or
//  (c) it was fully sent more than 2 s before the stop that closed its
//      connection began: a server that held a complete frame that long and
//      never answered it lost the request, it was not cut off.
// Any other request may go unanswered when a stop closes its connection; the
// ledger counts those as cut by a stop. A connection the server closes, and a
// connect the server refuses, must fall inside a stop window (from the moment
// stop() is called until the next start() has returned, plus 0.5 s), except
// a connection left stalled mid-frame past the server's 10 s read limit.
class SoakLedger
{
public:
    explicit SoakLedger(std::int64_t phaseStart) : origin(phaseStart) {}

    struct CloseEvent
    {
        std::int64_t earliest = 0; // the connection was last seen alive
        std::int64_t latest = 0;   // the client noticed the close
        std::int64_t oldestUnansweredSent = 0;
        int unanswered = 0;
        int client = 0;
        const char* activity = ""; // what the client was doing
        bool afterLongStall = false;
    };

    void addStopWindow(std::int64_t begin, std::int64_t end);
    void serverClosed(const CloseEvent& event);
    // A connect that was refused or timed out somewhere between the two times.
    void connectRefused(std::int64_t earliest, std::int64_t latest, int client);
    void failure(const std::string& what);

    // Applies the rules above; returns true when the phase passed.
    bool verify();
    // Prints the counters and the failures.
    void print(const char* indent) const;

    double secondsSinceStart(std::int64_t t) const { return (t - origin) / 1e9; }
    int failureCount() const { return failures; }

    // Counters the clients bump as they go.
    std::atomic<std::uint64_t> requestsSent{0};
    std::atomic<std::uint64_t> answers{0};
    std::atomic<std::uint64_t> junkBursts{0};
    std::atomic<std::uint64_t> bodyStalls{0};
    std::atomic<std::uint64_t> headerStalls{0};
    std::atomic<std::uint64_t> headerStallsAnswered{0};
    std::atomic<std::uint64_t> resets{0};
    std::atomic<std::uint64_t> quickCloses{0};
    std::atomic<std::uint64_t> connections{0};
    std::atomic<std::uint64_t> longStalls{0};
    std::atomic<std::uint64_t> longStallsClosed{0};
    // Lines the protocol makes the server log (each kept by the window).
    std::atomic<std::uint64_t> logLines{0};

private:
    struct Window
    {
        std::int64_t begin, end;
    };
    const Window* windowCovering(std::int64_t earliest, std::int64_t latest) const;

    const std::int64_t origin;
    mutable std::mutex mutex;
    std::vector<Window> windows;
    std::vector<CloseEvent> closes;
    struct Refusal
    {
        std::int64_t earliest, latest;
        int client;
    };
    std::vector<Refusal> refusals;
    std::vector<std::string> failureTexts; // the first few
    int failures = 0;
    std::uint64_t cutByStop = 0;
    std::uint64_t closesInStops = 0;
    std::uint64_t refusalsInStops = 0;
};
