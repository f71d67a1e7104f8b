// File helpers every module shares: where the program lives, whole-file
// reads, and writes that never leave a half-written file where a good one
// stood.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The folder of the running executable (no trailing slash).
std::string ProgramFolder();

// Joins two path pieces with one '/'.
std::string JoinPath(const std::string& folder, const std::string& name);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

// Reads a whole file; EFileError when it cannot be opened or read.
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// Writes to a temporary file beside path, flushes it, then renames it over
// path. On any failure the temporary file is removed, path is untouched and
// EFileError is raised.
void WriteFileAtomically(const std::string& path, const void* data, size_t size);

// Like WriteFileAtomically, but refuses (returns false, writes nothing) when
// path already exists, also when another process creates it meanwhile.
bool WriteNewFileAtomically(const std::string& path, const void* data, size_t size);
