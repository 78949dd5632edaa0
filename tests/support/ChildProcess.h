#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <spawn.h>
#include <sys/types.h>

// A program that the tests and the load tools start and end themselves
// (vantor, vantor-sim), Linux only. Its output goes either to a file or, for
// a test that reads it, into out and err.
class ChildProcess
{
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    ChildProcess() = default;
    // Starts command (the program first) with its output captured.
    explicit ChildProcess(const std::vector<std::string>& command);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The program with extra environment variables (replacing those of the
    // same name), standard input from /dev/null, standard output and error
    // appended to outputFile (/dev/null when empty).
    bool start(const std::string& program, const std::vector<std::string>& args,
               const Environment& extraEnvironment, const std::string& outputFile,
               std::string* error);
    // The program with this process's environment, its output captured.
    bool startCapturing(const std::vector<std::string>& command, std::string* error = nullptr);

    bool started() const { return child > 0; }
    pid_t pid() const { return child; }
    // False once the process has ended (its status is then kept).
    bool running();
    void signal(int sig);
    // Ends the process: SIGTERM, then SIGKILL after timeoutMs. Returns at once
    // if it is not running.
    void terminate(int timeoutMs);

    // Waits for the end, reading the captured output meanwhile: the exit
    // status, 128 + the signal for a signalled end, -1 on time-out (the
    // process is killed then).
    int wait(std::chrono::milliseconds timeout);
    // Reads the captured output until a line of standard output holds part.
    bool waitForLine(const std::string& part, std::chrono::milliseconds timeout);

    // Set once the process ended by itself (not through terminate()).
    bool endedOnItsOwn() const { return ended && !terminatedByUs; }
    // "exited with status 1", "killed by signal 11 (Segmentation fault)".
    std::string endDescription() const;

    // The captured standard output and error so far.
    std::string out;
    std::string err;

private:
    bool spawn(const std::string& program, const std::vector<std::string>& args, char* const* envp,
               const posix_spawn_file_actions_t* actions, std::string* error);
    void noteStatus(int status);
    // Waits for the end; after timeoutMs kills the process. True when it
    // ended in time.
    bool endWithin(int timeoutMs);
    bool hasLine(const std::string& part) const;
    bool readSome(int timeoutMs);
    void closePipes();

    pid_t child = -1;
    bool ended = false;
    bool terminatedByUs = false;
    int exitStatus = 0;
    int exitSignal = 0;
    int outFd = -1;
    int errFd = -1;
};
