// File helpers every module shares: where the program lives, whole-file
// reads of regular files only, writes that never leave a half-written file
// where a good one stood, and the one place that turns a system error number
// into words a user can act on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/Errors.h"

// The folder of the running executable (no trailing slash).
std::string ProgramFolder();

// Joins two path pieces with one '/'.
std::string JoinPath(const std::string& folder, const std::string& name);

// The last piece of a path: the name of its file or folder.
std::string FileNameOf(const std::string& path);

// The folder a path names its file in: "." for a bare name, "/" for a file
// in the root.
std::string ParentFolder(const std::string& path);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

// Bytes this user may still write on the file system that holds the folder
// folder; nullopt when the system cannot tell (a missing folder, one we
// cannot search), which a caller treats as room enough: the write itself
// still fails safely when the disk is full.
std::optional<uint64_t> FreeDiskBytes(const std::string& folder);

// What was being done when a file operation failed.
enum class TFileAction { faRead, faWrite, faCreateFolder };

// Stands for "it exists, but is not a regular file" where no system error
// number says so (a named pipe, a device, a socket).
inline constexpr int ErrNotRegularFile = -1;

// One message in one style: what failed, naming the path (cut to a readable
// length), the cause, and what to do. The causes told apart: missing folder,
// read-only folder or file system, no space, name too long, exists already,
// permission denied, not a regular file (a folder too); any other error
// number is given in the system's words.
std::string FileErrorMessage(TFileAction action, const std::string& path, int err);

// Raised by ReadWholeFile when the file is larger than the caller allows.
class EFileTooLarge : public EFileError {
public:
    using EFileError::EFileError;
};

// Reads a whole regular file. Anything else (a folder, a named pipe, a
// device) is refused without waiting on it, and a file larger than maxBytes
// is refused (EFileTooLarge) before anything is read. EFileError otherwise
// when it cannot be opened or read.
std::vector<uint8_t> ReadWholeFile(const std::string& path,
                                   uint64_t maxBytes = std::numeric_limits<uint64_t>::max());

// Writes the bytes so that path appears whole or not at all (see
// AtomicFile.h), creating or replacing it. On failure path is untouched, no
// temporary file is left and EFileError is raised.
void WriteFileAtomically(const std::string& path, const void* data, size_t size);

// Like WriteFileAtomically, but refuses (returns false, writes nothing) when
// path already exists, also when another process creates it meanwhile.
bool WriteNewFileAtomically(const std::string& path, const void* data, size_t size);
