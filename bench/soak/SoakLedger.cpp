/*
 * Collects what the clients report under one mutex and judges it only at the end, since a stop
 * window is added with both its ends known and a close inside it may be reported first. verify()
 * matches closes and refusals with the windows, turns the unexcused ones into failures and fills
 * the counters that print() shows. It therefore belongs after the clients have finished and before
 * print(), once per phase: a second call would count the same events again.
 */
#include "bench/soak/SoakLedger.h"

#include <cstdio>

namespace {
constexpr std::int64_t WindowSlackNs = 500'000'000;
constexpr std::int64_t OwedAfterNs = 2'000'000'000;
constexpr std::size_t KeptFailures = 20;
} // namespace

void SoakLedger::addStopWindow(std::int64_t begin, std::int64_t end)
{
    std::lock_guard<std::mutex> lock(mutex);
    windows.push_back({begin, end});
}

void SoakLedger::serverClosed(const CloseEvent& event)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The event's activity is stored as a bare pointer, so its text must live until verify() has
    // used it, as a string literal does.
    closes.push_back(event);
}

void SoakLedger::connectRefused(std::int64_t earliest, std::int64_t latest, int client)
{
    std::lock_guard<std::mutex> lock(mutex);
    refusals.push_back({earliest, latest, client});
}

void SoakLedger::failure(const std::string& what)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The count covers every failure while the texts stop at KeptFailures; print() reports the
    // difference as "more failures".
    ++failures;
    if (failureTexts.size() < KeptFailures)
        failureTexts.push_back(what);
}

// The caller must hold the mutex, as the result points into windows. The event's time is known
// only as a range, so touching the window is enough, and the slack extends the end alone. For a
// stop from 10.0 to 12.0 s, a range of 12.3 to 12.6 s is covered, while 12.6 to 12.9 s or 9.5 to
// 9.9 s is not.
const SoakLedger::Window* SoakLedger::windowCovering(std::int64_t earliest,
                                                     std::int64_t latest) const
{
    for (const Window& w : windows)
        if (earliest <= w.end + WindowSlackNs && latest >= w.begin)
            return &w;
    return nullptr;
}

bool SoakLedger::verify()
{
    // Failures are gathered here and recorded after the lock is released: failure() takes the same
    // mutex, which is not recursive, so calling it inside the block would deadlock.
    std::vector<std::string> found;
    {
        std::lock_guard<std::mutex> lock(mutex);
        char text[256];
        for (const CloseEvent& c : closes) {
            if (c.afterLongStall)
                continue;
            const Window* w = windowCovering(c.earliest, c.latest);
            if (!w) {
                std::snprintf(text, sizeof text,
                              "client %d (%s): the server closed its connection between %.3f s "
                              "and %.3f s, outside any stop (%d requests unanswered)",
                              c.client, c.activity, secondsSinceStart(c.earliest),
                              secondsSinceStart(c.latest), c.unanswered);
                found.push_back(text);
                continue;
            }
            // Counted before the check for a lost request, so a close that fails below is still a
            // close inside a stop.
            ++closesInStops;
            // For a stop beginning at 10.0 s, a request sent at 7.9 s and still unanswered is a
            // failure. If the oldest was sent at 8.5 s, all the unanswered ones are counted as cut
            // by the stop.
            if (c.unanswered > 0 && c.oldestUnansweredSent < w->begin - OwedAfterNs) {
                std::snprintf(text, sizeof text,
                              "client %d (%s): a request sent at %.3f s was never answered "
                              "before the stop at %.3f s closed its connection",
                              c.client, c.activity, secondsSinceStart(c.oldestUnansweredSent),
                              secondsSinceStart(w->begin));
                found.push_back(text);
                continue;
            }
            cutByStop += static_cast<std::uint64_t>(c.unanswered);
        }
        for (const Refusal& r : refusals) {
            if (windowCovering(r.earliest, r.latest)) {
                ++refusalsInStops;
                continue;
            }
            std::snprintf(text, sizeof text,
                          "client %d: connect refused or timed out at %.3f s while the server "
                          "should listen",
                          r.client, secondsSinceStart(r.latest));
            found.push_back(text);
        }
    }
    for (const std::string& f : found)
        failure(f);
    return failureCount() == 0;
}

void SoakLedger::print(const char* indent) const
{
    std::lock_guard<std::mutex> lock(mutex);
    std::printf("%sconnections %llu, requests %llu, answers %llu, cut by a stop %llu\n", indent,
                (unsigned long long)connections, (unsigned long long)requestsSent,
                (unsigned long long)answers, (unsigned long long)cutByStop);
    std::printf("%sjunk bursts %llu, stalls inside a body %llu, stalls inside a header %llu "
                "(answered %llu), resets %llu, connect-and-close %llu\n",
                indent, (unsigned long long)junkBursts, (unsigned long long)bodyStalls,
                (unsigned long long)headerStalls, (unsigned long long)headerStallsAnswered,
                (unsigned long long)resets, (unsigned long long)quickCloses);
    std::printf("%sserver closes %zu (in stops %llu), refused connects %zu (in stops %llu), "
                "stops %zu",
                indent, closes.size(), (unsigned long long)closesInStops, refusals.size(),
                (unsigned long long)refusalsInStops, windows.size());
    if (longStalls > 0)
        std::printf(", stalls past the 10 s read limit %llu (closed by the server %llu)",
                    (unsigned long long)longStalls, (unsigned long long)longStallsClosed);
    std::printf("\n");
    for (const std::string& f : failureTexts)
        std::printf("%sFAIL: %s\n", indent, f.c_str());
    if (failures > static_cast<int>(failureTexts.size()))
        std::printf("%s... and %d more failures\n", indent,
                    failures - static_cast<int>(failureTexts.size()));
}
