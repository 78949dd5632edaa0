#pragma once

#include <string>
#include <vector>

#include <netinet/in.h>

// A set of open client connections, each proven served: it has been
// answered one telemetry request before open() returns. Connections are
// made in small batches so a short listen backlog only slows the set-up.
class ConnectionSet
{
public:
    ConnectionSet() = default;
    ~ConnectionSet() { closeAll(); }
    ConnectionSet(const ConnectionSet&) = delete;
    ConnectionSet& operator=(const ConnectionSet&) = delete;

    // Opens count connections; on failure closes what it opened and says why.
    bool open(const sockaddr_in& address, int count, int timeoutMs, std::string* error);
    void closeAll();

    // Non-blocking sockets; an entry is -1 once a user closed it after a failure.
    std::vector<int>& sockets() { return fds; }
    std::size_t size() const { return fds.size(); }

    static constexpr int BatchSize = 50;

private:
    bool openBatch(const sockaddr_in& address, int count, int timeoutMs, std::string* error);

    std::vector<int> fds;
};
