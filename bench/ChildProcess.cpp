/*
 * Starts a program with posix_spawn, follows it with waitpid and ends it with signals. The exit
 * status can be collected from the system only once, so running() and terminate() both store it
 * through noteStatus(), and the ended flag then stops further waits and signals to that pid.
 * endedOnItsOwn() and endDescription() only read the stored state, so they learn of an exit after
 * one of those two calls has noticed it.
 */
#include "bench/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& args,
                         const Environment& extraEnvironment, const std::string& outputFile,
                         std::string* error)
{
    // Inherited variables that extraEnvironment also sets are left out, so the child finds a
    // single value for each overridden name.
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

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The pointers are taken only once envText is complete, because a growing vector may move its
    // strings.
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const char* out = outputFile.empty() ? "/dev/null" : outputFile.c_str();
    // Appending keeps the output of earlier runs in the same file.
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Comes after the open of descriptor 1, since the actions run in order and stderr must share
    // that file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ended = false;
    terminatedByUs = false;
    // posix_spawn returns the error number itself, so rc and not errno is given to strerror.
    if (rc != 0) {
        child = -1;
        if (error)
            *error = "cannot start " + program + ": " + std::strerror(rc);
        return false;
    }
    return true;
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
    // Also keeps terminate() from calling kill() with -1, which would signal every process the
    // user may signal.
    if (child < 0 || ended)
        return false;
    int status = 0;
    const pid_t rc = waitpid(child, &status, WNOHANG);
    if (rc == child)
        noteStatus(status);
    return !ended;
}

void ChildProcess::terminate(int timeoutMs)
{
    if (!running())
        return;
    terminatedByUs = true;
    kill(child, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // SIGKILL cannot be caught or ignored, so the wait that follows needs no timeout.
    if (running()) {
        kill(child, SIGKILL);
        int status = 0;
        if (waitpid(child, &status, 0) == child)
            noteStatus(status);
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
