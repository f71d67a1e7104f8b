// A file stream that becomes the named file only when committed. Bytes go to
// a temporary file beside the name; Commit flushes it and renames it over the
// name in one step. Destroyed without Commit (an exception on the way), it
// removes the temporary file, so a failed write never leaves a half-written
// file where a good one stood. Written for outputs too large to build in
// memory first; small outputs can use WriteFileAtomically.
#pragma once

#include "platform/Streams.h"

#include <string>

class TAtomicFileStream : public TFileStream {
public:
    // Creates the temporary file; EFileError when the folder refuses it.
    explicit TAtomicFileStream(const std::string& fileName);
    ~TAtomicFileStream() override;
    TAtomicFileStream(const TAtomicFileStream&) = delete;
    TAtomicFileStream& operator=(const TAtomicFileStream&) = delete;

    // Replaces (or creates) the named file with what was written; EFileError
    // when that fails, in which case the named file is untouched.
    void Commit();

private:
    std::string TempName;
};
