/*
 * Starts this same executable a second time as the baseline server, learns its port from the line
 * it prints, and ends it again. start() and stop() run in the bench, while serveBaseline() is the
 * child's side and prints that line once its socket listens. The line is how the port gets across,
 * so both sides must use the same text and the digits must follow it directly.
 */
#include "bench/BaselineProcess.h"

#include "bench/BaselineServer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <climits>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

const char* const BaselineListeningLine = "baseline listening on 127.0.0.1:";

namespace {

std::string ownProgram()
{
    char path[PATH_MAX];
    // readlink() writes no terminating null, so the returned length marks the end. A failure
    // becomes an empty string, which start() reports.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

bool BaselineProcess::start(std::size_t replySize, std::string* error)
{
    const std::string program = ownProgram();
    if (program.empty()) {
        *error = "cannot find this program's own path for the baseline process";
        return false;
    }
    // Port 0 lets the child take any free port, which is why the real one is read back below.
    if (!process.startCapturing(
            {program, "--serve-baseline", "0", "--reply-size", std::to_string(replySize)}, error))
        return false;
    if (!process.waitForLine(BaselineListeningLine, std::chrono::seconds(10))) {
        *error = "the baseline process did not start listening (" +
                 (process.running() ? std::string("no answer in 10 s") : process.endDescription()) +
                 "): " + process.err;
        process.terminate(2000);
        return false;
    }
    const std::size_t at = process.out.find(BaselineListeningLine);
    const long port = std::strtol(
        process.out.c_str() + at + std::string(BaselineListeningLine).size(), nullptr, 10);
    if (port <= 0 || port > 65535) {
        *error = "the baseline process printed no port";
        process.terminate(2000);
        return false;
    }
    boundPort = static_cast<std::uint16_t>(port);
    return true;
}

void BaselineProcess::stop()
{
    process.terminate(3000);
}

int serveBaseline(std::uint16_t port, std::size_t replySize)
{
    // Block the ending signals before any thread starts, so that every
    // thread inherits the mask and only sigwait below takes them.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // A bench that dies must not leave its baseline behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that died before prctl() took effect raises no signal any more; parent id 1 shows
    // that this process is already orphaned.
    if (getppid() == 1)
        return 2;

    BaselineServer server(replySize);
    std::string error;
    if (!server.start(port, &error)) {
        std::fprintf(stderr, "vantor-bench --serve-baseline: %s\n", error.c_str());
        return 2;
    }
    std::printf("%s%u\n", BaselineListeningLine, unsigned(server.port()));
    // Output that is not a terminal is normally held back in a buffer; unflushed, the line would
    // not reach the waiting start().
    std::fflush(stdout);
    int sig = 0;
    sigwait(&ending, &sig);
    server.stop();
    return 0;
}
