/*
 * Starts a program with posix_spawn and collects what it prints on standard output and standard
 * error into two strings. The constructor starts the child. waitForLine() and wait() then share
 * readSome(), which polls both pipes and lets drain() append to the strings or close a finished
 * pipe. Nothing is read between these calls, so the strings grow only while one of them runs.
 * Check started() first, since the other calls need a live pid.
 */
#pragma once

// Runs vantor-sim as a child process with its output on pipes (Linux).

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace simtest {

class ChildProcess
{
public:
    explicit ChildProcess(const std::vector<std::string>& args)
    {
        int out[2], err[2];
        // O_CLOEXEC keeps the pipe ends themselves out of the started program. The copies that
        // dup2 makes as descriptors 1 and 2 do not carry the flag and so survive the exec.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // The pointers refer to the strings in args, which outlive the spawn call. argv[0] is also
        // the path to run, and posix_spawn does not search PATH for it.
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        // The parent's write ends have to be closed as well, or the pipes would never report end
        // of file after the child is gone.
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        outFd = out[0];
        errFd = err[0];
    }

    ~ChildProcess()
    {
        // After wait() the pid has been reaped and may belong to another process, so it must not
        // be signalled again.
        if (pid > 0 && !exited) {
            ::kill(pid, SIGKILL);
            int status;
            ::waitpid(pid, &status, 0);
        }
        if (outFd >= 0)
            ::close(outFd);
        if (errFd >= 0)
            ::close(errFd);
    }

    bool started() const { return pid > 0; }

    // Reads output until a line of standard output contains `part`.
    bool waitForLine(const std::string& part, std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (true) {
            if (hasLine(part))
                return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(int(left.count())))
                return hasLine(part);
        }
    }

    // Waits for the process to end, reading all its output. -1 on time-out
    // (the process is killed then), 128 + signal for a signalled end.
    int wait(std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        // Reading until both pipes end, before waitpid, keeps the child from blocking on a full
        // pipe.
        while (outFd >= 0 || errFd >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ::kill(pid, SIGKILL);
                break;
            }
            readSome(int(left.count()));
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        exited = true;
        // An end after the deadline counts as a time-out too, whatever the status says.
        if (std::chrono::steady_clock::now() >= end)
            return -1;
        // SIGTERM is 15, so a child ended by it gives 143.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    void signal(int sig) { ::kill(pid, sig); }

    std::string out;
    std::string err;

private:
    bool hasLine(const std::string& part) const
    {
        std::size_t start = 0;
        while (true) {
            const std::size_t nl = out.find('\n', start);
            if (nl == std::string::npos)
                return false;
            // Text after the last newline is not searched, so a half-printed line never matches.
            if (out.substr(start, nl - start).find(part) != std::string::npos)
                return true;
            start = nl + 1;
        }
    }

    // One round of reading whatever is there; false when both pipes closed.
    bool readSome(int timeoutMs)
    {
        // poll skips entries with a negative descriptor, so a pipe that is already closed needs no
        // special case.
        pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        if (outFd < 0 && errFd < 0)
            return false;
        // A time-out or an interrupted poll is not the end of output; the callers check their own
        // deadline.
        if (::poll(fds, 2, timeoutMs) <= 0)
            return true;
        drain(fds[0], outFd, out);
        drain(fds[1], errFd, err);
        return outFd >= 0 || errFd >= 0;
    }

    static void drain(const pollfd& p, int& fd, std::string& into)
    {
        if (fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
            return;
        char buffer[4096];
        // One read takes at most 4096 bytes. The rest stays in the pipe and makes the next poll
        // return at once.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, std::size_t(n));
        } else {
            ::close(fd);
            fd = -1;
        }
    }

    pid_t pid = -1;
    int outFd = -1;
    int errFd = -1;
    bool exited = false;
};

} // namespace simtest
