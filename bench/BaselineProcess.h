#pragma once

#include "tests/support/ChildProcess.h"

#include <cstdint>
#include <string>

// The baseline server in a process of its own: this program started again
// with --serve-baseline. Sharing the bench's process would flatter it, as
// its threads would switch to the client's threads within one process.
class BaselineProcess
{
public:
    // Starts the server answering with replySize bytes and waits until it listens.
    bool start(std::size_t replySize, std::string* error);
    void stop();

    std::uint16_t port() const { return boundPort; }
    pid_t pid() const { return process.pid(); }
    bool running() { return process.running(); }
    std::string endDescription() const { return process.endDescription(); }

private:
    ChildProcess process;
    std::uint16_t boundPort = 0;
};

// The line the server prints once it listens, followed by the port.
extern const char* const BaselineListeningLine;

// The body of vantor-bench --serve-baseline PORT: serves until SIGTERM or
// SIGINT, returns the exit status.
int serveBaseline(std::uint16_t port, std::size_t replySize);
