// Timing whole processes for the benchmarks: a program run from start to
// exit as a user runs it, and the medians of figures taken round by round.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

struct TProcessRun {
    bool Ok = false;
    double WallSeconds = 0;
    double CpuSeconds = 0;  // user and system time of the child and its threads
    double PeakMegabytes = 0;
};

// Runs argv[0] (looked up on the PATH when it has no slash) with the given
// extra environment entries, its standard output thrown away unless asked
// for, and waits for it: wall time from just before the start to just after
// the exit, the child's processor time and its peak resident memory.
inline TProcessRun RunProcess(const std::vector<std::string>& args,
                              const std::vector<std::string>& extraEnvironment = {}, bool showOutput = false) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment(extraEnvironment);
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    std::vector<char*> envp;
    for (const std::string& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!showOutput)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    TProcessRun run;
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.WallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.CpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.PeakMegabytes = usage.ru_maxrss / 1024.0;
    run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The kerbloom-cli built beside this benchmark, whose whole processes are
// timed; empty, with a line on stderr naming ABench, when it is missing.
inline std::string CliBesideThisProgram(const char* ABench) {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string cli = (self.parent_path() / "kerbloom-cli").string();
    if (::access(cli.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "%s: %s is missing; build the target kerbloom-cli\n", ABench, cli.c_str());
        return "";
    }
    return cli;
}

inline double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median, then the least and the largest, to the given decimals.
inline std::string Range(const std::vector<double>& v, int decimals = 2) {
    if (v.empty())
        return "-";
    char text[96];
    std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f)", decimals, Median(v), decimals,
                  *std::min_element(v.begin(), v.end()), decimals, *std::max_element(v.begin(), v.end()));
    return text;
}

// The load average as "1 min, 5 min, 15 min", or "unknown".
inline std::string LoadAverage() {
    double load[3] = {};
    if (::getloadavg(load, 3) != 3)
        return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f, %.2f, %.2f", load[0], load[1], load[2]);
    return text;
}
