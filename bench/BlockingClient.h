#pragma once

#include <cstdint>
#include <string>

#include <netinet/in.h>

// One client connection that sends a request and waits for its reply; used
// for probes (is the server up, how big is a reply, one-at-a-time latency).
class BlockingClient
{
public:
    struct Reply
    {
        int command = -1;
        int clientId = -1;
        std::string payload;
        std::size_t frameSize = 0;
    };

    BlockingClient() = default;
    ~BlockingClient();
    BlockingClient(const BlockingClient&) = delete;
    BlockingClient& operator=(const BlockingClient&) = delete;

    bool connect(const sockaddr_in& address, int timeoutMs);
    void close();
    bool isOpen() const { return fd >= 0; }

    // Sends one request and waits for the next reply frame. False on a
    // timeout, a closed connection or a malformed reply (see lastError()).
    bool request(int command, int clientId, const std::string& payload, int timeoutMs,
                 Reply& reply);

    const std::string& lastError() const { return error; }

private:
    int fd = -1;
    std::string buffer;
    std::string error;
};
