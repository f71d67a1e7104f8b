#include "AtomicFileStream.h"

#include "platform/Errors.h"

TAtomicFileStream::TAtomicFileStream(const std::string& fileName)
    : detail::TAtomicFileHolder(fileName), TFileStream(fileName, File.Descriptor()) {}

TAtomicFileStream::~TAtomicFileStream() {
    // The descriptor belongs to the atomic file, which closes it (and drops
    // what was written when not committed).
    Fd = -1;
}

void TAtomicFileStream::Commit() {
    if (Fd < 0)
        throw EFileError("Cannot write file \"" + Name + "\". It was already closed.");
    Fd = -1;
    File.Commit();
}
