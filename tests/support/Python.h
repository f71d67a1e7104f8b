// Runs a python3 one-liner on a file, for checking what we write with an
// independent reader (json). The script is passed in single quotes, so it
// must not contain one; the file is sys.argv[1].
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <unistd.h>

// stdout and stderr of the script; empty when python3 cannot be started.
inline std::string RunPython(const std::string& AScript, const std::string& AFile = "") {
    // The system's interpreter starts much faster than a version manager's shim.
    const char* python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string command = std::string(python) + " -c '" + AScript + "' " + AFile + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0)
        out.append(buf.data(), n);
    ::pclose(pipe);
    return out;
}

inline bool PythonAvailable() { return RunPython("print(1)") == "1\n"; }
