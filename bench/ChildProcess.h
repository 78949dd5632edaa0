#pragma once

#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

// A program the load tools start and end themselves (vantor, vantor-sim),
// with extra environment variables and its output sent to a file.
class ChildProcess
{
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    ChildProcess() = default;
    ~ChildProcess() { terminate(2000); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool start(const std::string& program, const std::vector<std::string>& args,
               const Environment& extraEnvironment, const std::string& outputFile,
               std::string* error);

    pid_t pid() const { return child; }
    // False once the process has ended (its status is then kept).
    bool running();
    // Ends the process: SIGTERM, then SIGKILL after timeoutMs. Returns at once
    // if it is not running.
    void terminate(int timeoutMs);

    // Set once the process ended by itself (not through terminate()).
    bool endedOnItsOwn() const { return ended && !terminatedByUs; }
    // "exited with status 1", "killed by signal 11 (Segmentation fault)".
    std::string endDescription() const;

private:
    void noteStatus(int status);

    pid_t child = -1;
    bool ended = false;
    bool terminatedByUs = false;
    int exitStatus = 0;
    int exitSignal = 0;
};
