#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>

// Subscribers (213) beside the soak's clients: two that read and count the
// pushed frames, one at every sample and one rate-limited, and one that
// never reads after its answer, whose pushes must not grow the server.
class SoakSubscribers
{
public:
    SoakSubscribers() = default;
    ~SoakSubscribers();
    SoakSubscribers(const SoakSubscribers&) = delete;
    SoakSubscribers& operator=(const SoakSubscribers&) = delete;

    // Subscribes all of them and waits for every answer. False with a reason.
    bool start(const sockaddr_in& address, std::string* error);
    void stop();

    // Pushed frames the readers have counted so far.
    std::uint64_t pushes() const { return everySample.pushes + limited.pushes; }
    std::uint64_t limitedPushes() const { return limited.pushes; }
    std::int64_t lastPushNs() const;
    // What went wrong on a reading connection (a closed or garbled stream).
    std::string problem() const;

    static constexpr int LimitedHz = 10;

private:
    struct Reader
    {
        int fd = -1;
        int clientId = 0;
        std::string buffer;
        std::atomic<std::uint64_t> pushes{0};
        std::atomic<std::int64_t> lastPushNs{0};
        std::atomic<bool> broken{false};
    };

    void readLoop();
    bool take(Reader& reader);

    Reader everySample;
    Reader limited;
    int neverReads = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;
};
