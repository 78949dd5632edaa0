#pragma once

#include <string>
#include <sys/types.h>

// Resident memory and thread count of a process, from /proc/PID/status.
struct ProcessFigures
{
    long rssKb = -1;
    int threads = -1;

    bool valid() const { return rssKb >= 0 && threads >= 0; }
    std::string describe() const; // "RSS 41.2 MiB, 5 threads"
};

ProcessFigures readProcessFigures(pid_t pid);

// Reads the figures until the thread count stops falling, it reaches
// `target` or `timeoutMs` is used up, and returns the last reading. Threads
// of closed connections take a moment to end.
ProcessFigures waitForSettledFigures(pid_t pid, int target, int timeoutMs);

// The number of processors this process may run on (what nproc prints).
int availableCores();

// User and system CPU time the process has used so far, in seconds.
double processCpuSeconds(pid_t pid);
// The same for the process's threads of that name (its threads take their
// names from QThread's object name); 0 when it has none.
double threadCpuSeconds(pid_t pid, const std::string& name);
