#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

// The yardstick the figures of Vantor are divided by: a server that does
// the least any server of this protocol must do. One thread per
// connection, like Vantor; each complete request frame is answered at once
// with a fixed reply of a given size that echoes only the request's
// command and client id (no JSON, no locks shared between clients).
// Frames with codes that get no reply from Vantor (201, 204, outside
// 201..209) are dropped the same way; bytes before a "@" are skipped.
class BaselineServer
{
public:
    explicit BaselineServer(std::size_t replySize);
    ~BaselineServer();
    BaselineServer(const BaselineServer&) = delete;
    BaselineServer& operator=(const BaselineServer&) = delete;

    // What becomes of the reply to the n-th answered frame (counted from 0
    // over all connections). The default answers every frame; tests of the
    // soak use the others to check that it notices a faulty server.
    enum class ReplyAction
    {
        Answer,
        Drop,
        WrongClientId,
        Close
    };
    using ReplyPolicy = std::function<ReplyAction(std::uint64_t n)>;
    void setReplyPolicy(ReplyPolicy policy) { replyPolicy = std::move(policy); } // before start()

    // Listens on 127.0.0.1 (port 0: any free port). May be called again after stop().
    bool start(std::uint16_t port, std::string* error);
    // Closes the listening socket and every connection, and waits for all threads.
    void stop();

    std::uint16_t port() const { return boundPort; }
    std::size_t replySize() const { return reply.size(); }
    bool isListening() const { return listenFd >= 0; }

private:
    struct Connection
    {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    void acceptLoop();
    void serve(Connection& connection);
    void reapFinished();

    std::string reply;
    ReplyPolicy replyPolicy;
    std::atomic<std::uint64_t> answered{0};
    int listenFd = -1;
    std::uint16_t boundPort = 0;
    std::thread acceptor;
    std::mutex mutex; // guards connections and their fds
    std::list<Connection> connections;
    std::atomic<bool> stopping{false};
};
