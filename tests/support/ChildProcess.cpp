/*
 * Starts a program with posix_spawn and follows it by polling, without any thread of its own. Both
 * start functions set up the child's descriptors and go through spawn, which resets the kept
 * state. running() reaps the child without blocking and noteStatus keeps the result; from then on
 * ended keeps the other calls from signalling or waiting for that pid. Captured output moves only
 * inside wait and waitForLine, through readSome, so a child that fills a pipe blocks until one of
 * them is called.
 */
#include "tests/support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative time-out as no time-out at all. Fractions are cut
// off, so 0.9 ms left counts as 0.
int millisecondsUntil(Clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// One read of whatever a pipe holds; closes it at its end.
void drain(const pollfd& p, int& fd, std::string& into)
{
    // POLLHUP can come while bytes are still in the pipe, so it leads to a read like POLLIN does;
    // only a read of 0 bytes marks the end.
    if (fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
        return;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
        ::close(fd);
        // Minus one marks the pipe as closed: poll skips negative descriptors, and the reading
        // loops stop once both are negative.
        fd = -1;
    }
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& command)
{
    // The error text is dropped here; after a failure started() is false.
    startCapturing(command);
}

ChildProcess::~ChildProcess()
{
    // The process is ended before the pipes are closed, so that what it writes while shutting down
    // does not meet a closed pipe. This can block for about two seconds before SIGKILL.
    terminate(2000);
    closePipes();
}

bool ChildProcess::spawn(const std::string& program, const std::vector<std::string>& args,
                         char* const* envp, const posix_spawn_file_actions_t* actions,
                         std::string* error)
{
    // argv only points into program and args, which outlive the call. posix_spawn does not search
    // PATH, so program must be a path.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    ended = false;
    terminatedByUs = false;
    exitStatus = 0;
    exitSignal = 0;
    const int rc = posix_spawn(&child, program.c_str(), actions, nullptr, argv.data(), envp);
    // posix_spawn returns the error number instead of setting errno, and leaves the pid
    // unspecified on failure, hence the reset to -1.
    if (rc != 0) {
        child = -1;
        if (error)
            *error = "cannot start " + program + ": " + std::strerror(rc);
        return false;
    }
    return true;
}

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& args,
                         const Environment& extraEnvironment, const std::string& outputFile,
                         std::string* error)
{
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [name, value] : extraEnvironment)
            replaced = replaced || name == key;
        if (!replaced)
            envText.push_back(entry);
    }
    for (const auto& [name, value] : extraEnvironment)
        envText.push_back(name + "=" + value);
    // The pointers are taken only after envText is complete, since a growing vector would move its
    // strings and leave them dangling.
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const char* output = outputFile.empty() ? "/dev/null" : outputFile.c_str();
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Standard error becomes a copy of descriptor 1, so this must follow the action that opens it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const bool ok = spawn(program, args, envp.data(), &actions, error);
    posix_spawn_file_actions_destroy(&actions);
    return ok;
}

bool ChildProcess::startCapturing(const std::vector<std::string>& command, std::string* error)
{
    if (command.empty()) {
        if (error)
            *error = "no program to start";
        return false;
    }
    closePipes();
    out.clear();
    err.clear();
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps these descriptors out of other children, which could otherwise hold a
    // write end open and delay the end of file. The copies that dup2 makes as 1 and 2 do not carry
    // the flag.
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        if (error)
            *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        if (error)
            *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    const std::vector<std::string> args(command.begin() + 1, command.end());
    const bool ok = spawn(command.front(), args, environ, &actions, error);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // This process has closed its write ends by now, or read would never report the end. After a
    // failed spawn no writer is left, and the next read closes these too.
    outFd = outPipe[0];
    errFd = errPipe[0];
    return ok;
}

void ChildProcess::noteStatus(int status)
{
    ended = true;
    if (WIFEXITED(status))
        exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        exitSignal = WTERMSIG(status);
}

bool ChildProcess::running()
{
    if (child < 0 || ended)
        return false;
    int status = 0;
    // Until this call reaps it, an ended child keeps its pid, so a kill right after running()
    // cannot hit another process.
    if (waitpid(child, &status, WNOHANG) == child)
        noteStatus(status);
    return !ended;
}

void ChildProcess::signal(int sig)
{
    if (running())
        ::kill(child, sig);
}

void ChildProcess::terminate(int timeoutMs)
{
    if (!running())
        return;
    // Set before the signal, so a child that handles SIGTERM and exits with 0 still does not count
    // as ended on its own.
    terminatedByUs = true;
    ::kill(child, SIGTERM);
    endWithin(timeoutMs);
}

bool ChildProcess::endWithin(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (running() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Asked once more, so a child that ended during the last sleep, or a time-out of 0, is judged
    // by its present state.
    if (!running())
        return true;
    ::kill(child, SIGKILL);
    int status = 0;
    if (waitpid(child, &status, 0) == child)
        noteStatus(status);
    return false;
}

int ChildProcess::wait(std::chrono::milliseconds timeout)
{
    if (child < 0)
        return -1;
    const auto end = Clock::now() + timeout;
    // The output is read to its end first, so that a child blocked on a full
    // pipe can finish.
    while ((outFd >= 0 || errFd >= 0) && millisecondsUntil(end) > 0)
        readSome(millisecondsUntil(end));
    if (!endWithin(millisecondsUntil(end)))
        return -1;
    // A child ended by signal 11 gives 128 + 11 = 139.
    return exitSignal != 0 ? 128 + exitSignal : exitStatus;
}

bool ChildProcess::waitForLine(const std::string& part, std::chrono::milliseconds timeout)
{
    const auto end = Clock::now() + timeout;
    while (!hasLine(part)) {
        const int left = millisecondsUntil(end);
        if (left <= 0 || !readSome(left))
            return hasLine(part);
    }
    return true;
}

bool ChildProcess::hasLine(const std::string& part) const
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t nl = out.find('\n', start);
        // Text after the last newline is not searched, so a half-written line does not match yet.
        if (nl == std::string::npos)
            return false;
        if (out.substr(start, nl - start).find(part) != std::string::npos)
            return true;
        start = nl + 1;
    }
}

// One round of reading whatever is there; false when both pipes are closed.
bool ChildProcess::readSome(int timeoutMs)
{
    if (outFd < 0 && errFd < 0)
        return false;
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    // A time-out or an interrupted poll returns true as well: the pipes are still open, and the
    // callers check their own deadline.
    if (::poll(fds, 2, timeoutMs) <= 0)
        return true;
    drain(fds[0], outFd, out);
    drain(fds[1], errFd, err);
    return outFd >= 0 || errFd >= 0;
}

void ChildProcess::closePipes()
{
    for (int* fd : {&outFd, &errFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

std::string ChildProcess::endDescription() const
{
    if (!ended)
        return "running";
    if (exitSignal != 0)
        return "killed by signal " + std::to_string(exitSignal) + " (" + strsignal(exitSignal) +
               ")";
    return "exited with status " + std::to_string(exitStatus);
}
