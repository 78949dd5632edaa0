/*
 * Reads memory, thread counts and CPU time of processes from the text files under /proc. Every
 * call opens the files afresh and keeps no state, so callers get usage over a span by subtracting
 * two readings.
 */
#include "bench/ProcessProbe.h"

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <thread>
#include <unistd.h>

std::string ProcessFigures::describe() const
{
    if (!valid())
        return "unavailable";
    char text[64];
    std::snprintf(text, sizeof text, "RSS %.1f MiB, %d threads", rssKb / 1024.0, threads);
    return text;
}

ProcessFigures readProcessFigures(pid_t pid)
{
    ProcessFigures figures;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The number parsers skip the blanks after the label and stop at the unit. If the process is
    // gone the loop reads nothing and both figures stay at -1, which valid() reports.
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            figures.rssKb = std::stol(line.substr(6));
        else if (line.rfind("Threads:", 0) == 0)
            figures.threads = std::stoi(line.substr(8));
    }
    return figures;
}

ProcessFigures waitForSettledFigures(pid_t pid, int target, int timeoutMs)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    ProcessFigures last = readProcessFigures(pid);
    int steadyReadings = 0;
    while (steady_clock::now() < deadline && last.valid() && last.threads > target) {
        std::this_thread::sleep_for(milliseconds(100));
        const ProcessFigures now = readProcessFigures(pid);
        // A rise counts as steady too; only a fall starts the count again. With readings of 9, 7,
        // 7, 7, 7, 7, 7 the fifth unchanged one ends the wait. A process that vanishes yields -1,
        // which ends the loop as invalid.
        steadyReadings = now.threads >= last.threads ? steadyReadings + 1 : 0;
        last = now;
        // Half a second without change: whatever is left is not going away soon.
        if (steadyReadings >= 5)
            break;
    }
    return last;
}

int availableCores()
{
    // The affinity mask respects limits such as taskset, which the count of online processors used
    // as fallback does not.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
    return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
}

namespace {
// User and system time from a /proc stat file, in seconds.
double statCpuSeconds(const std::string& path)
{
    std::ifstream stat(path);
    std::string line;
    std::getline(stat, line);
    // The name in parentheses may itself hold blanks and parentheses, so the fields are counted
    // from the last closing one.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0.0;
    std::istringstream fields(line.substr(close + 2));
    std::string skip;
    // The text now begins at field 3, the state. Skipping fields 3 to 13 leaves utime and stime,
    // fields 14 and 15, in clock ticks: at 100 ticks a second, 150 ticks are 1.5 s.
    for (int i = 3; i < 14; ++i)
        fields >> skip;
    long utime = 0, stime = 0;
    fields >> utime >> stime;
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}
} // namespace

double processCpuSeconds(pid_t pid)
{
    return statCpuSeconds("/proc/" + std::to_string(pid) + "/stat");
}

double threadCpuSeconds(pid_t pid, const std::string& name)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double seconds = 0.0;
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir)
        return 0.0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string task = tasks + "/" + entry->d_name;
        std::ifstream comm(task + "/comm");
        std::string taskName;
        std::getline(comm, taskName);
        // Threads that share the name are added up. The kernel keeps at most 15 characters of a
        // thread's name, so a longer one never matches, and a thread that has ended is no longer
        // listed.
        if (taskName == name)
            seconds += statCpuSeconds(task + "/stat");
    }
    ::closedir(dir);
    return seconds;
}
