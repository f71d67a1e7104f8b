// A file stream that becomes the named file only when committed, written
// through TAtomicFile (platform/AtomicFile.h): destroyed without Commit (an
// exception on the way), it leaves nothing behind, so a failed write never
// leaves a half-written file where a good one stood. Written for outputs
// too large to build in memory first; small outputs can use
// WriteFileAtomically.
#pragma once

#include "platform/AtomicFile.h"
#include "platform/Streams.h"

#include <string>

namespace detail {
// Holds the atomic file so that it exists before the stream adopts its
// descriptor and outlives the stream's own clean-up.
struct TAtomicFileHolder {
    explicit TAtomicFileHolder(const std::string& fileName) : File(fileName, TAtomicMode::amReplace) {}
    TAtomicFile File;
};
} // namespace detail

class TAtomicFileStream : private detail::TAtomicFileHolder, public TFileStream {
public:
    // Opens the unnamed (or temporary) file; EFileError naming the cause
    // when the folder refuses it.
    explicit TAtomicFileStream(const std::string& fileName);
    ~TAtomicFileStream() override;
    TAtomicFileStream(const TAtomicFileStream&) = delete;
    TAtomicFileStream& operator=(const TAtomicFileStream&) = delete;

    // Replaces (or creates) the named file with what was written; EFileError
    // when that fails, in which case the named file is untouched.
    void Commit();
};
