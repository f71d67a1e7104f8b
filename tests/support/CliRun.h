// Running kerbloom-cli as a user does, for the tests of the command line:
// from the test's folder (the build's bin folder, where particles/ lies),
// stdout and stderr together, a run that hangs stopped after two minutes
// (exit code 124). And settings files written line by line, as the window
// writes them.
#pragma once

#include "platform/Files.h"

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

struct TCliRun {
    int ExitCode = -1;
    std::string Out; // stdout, with stderr after it
};

// APrefix: shell commands run first, in the same subshell (e.g. a ulimit).
// ALauncher: a command that starts kerbloom-cli (e.g. strace and its options).
inline TCliRun RunCli(const std::string& args, const std::string& APrefix = "", const std::string& ALauncher = "") {
    const std::string command = "(" + APrefix + "timeout 120 " + ALauncher + " ./kerbloom-cli " + args + ") 2>&1";
    TCliRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0)
        run.Out.append(buf.data(), n);
    const int status = ::pclose(pipe);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Each line ended by CR LF.
inline void WriteSettingsFile(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    WriteFileAtomically(path, text.data(), text.size());
}
