// A file that appears under its name whole or not at all. The bytes go to
// an unnamed file in the target's folder (O_TMPFILE), which is linked in
// under the name only when committed; where the file system has no unnamed
// files, to a short hidden temporary name (".kb", the process id, "-" and
// six characters; Leftovers.h) that is removed on every path out: an
// error, the destructor, and SIGINT,
// SIGTERM or SIGHUP arriving while it exists (the handler removes it, then
// lets the signal end the program as it would have). The temporary name
// does not grow with the target's name, so every name the file system
// takes works.
//
// Opening checks what can be checked before any work is done: the folder
// exists and takes a new file, the name is not too long, no folder has the
// name, and (CreateNew) no file of that name exists, or (Replace) what is
// there is a regular file.
//
// A replaced file's permission bits carry over to the new one; a new file
// is 0644 less the umask. Not supported: keeping the replaced file's owner
// or extended attributes, and replacing a symbolic link's target (the link
// itself is replaced). Several files that must appear together: TFileSet
// (FileSet.h).
#pragma once

#include <cstddef>
#include <string>

enum class TAtomicMode {
    amReplace,   // create the file, or replace an existing one in one step
    amCreateNew, // create it; never replace a file, also one that appears meanwhile
};

// A folder made to hold new files: a handled signal removes it (when it is
// empty, after the temporary files) until ForgetMadeFolder. The slot, or -1
// when the table is full or the path too long (then nothing removes it).
int RecordMadeFolder(const std::string& APath);
void ForgetMadeFolder(int ASlot);

class TAtomicFile {
public:
    // EFileError (with its error number) when the file could not be made;
    // the message names the cause (FileErrorMessage).
    TAtomicFile(const std::string& path, TAtomicMode mode);
    // Not committed: the written bytes go, and nothing is left behind.
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    // Appends bytes; EFileError (no space, ...) leaves the target untouched.
    void Write(const void* data, size_t size);

    // The open descriptor, for writers that need one (seek, read back);
    // -1 after Commit.
    int Descriptor() const { return Fd; }

    // Flushes the bytes to the disk and gives them the name. Returns false
    // only in CreateNew mode when a file of that name appeared since the
    // file was opened (nothing is replaced, nothing is left). EFileError on
    // any failure, the named file untouched. Call at most once.
    bool Commit();

    const std::string& Path() const { return FPath; }

    // Tests only: use the named temporary file even where unnamed files
    // work, so that path is exercised too.
    static void ForceNamedTemporaryForTesting(bool force);

private:
    friend class TFileSet;

    void CloseAndForget();
    // For TFileSet: flushes the bytes and gives the file a hidden name in
    // its folder (the one it has, or a new one for an unnamed file), which
    // the signal handler removes until Forget. Returns that name.
    std::string FlushUnderHiddenName();
    // The hidden name became the target's (or was removed): nothing of this
    // file is to be removed any more.
    void Forget();

    std::string FPath;
    std::string Folder;
    TAtomicMode Mode;
    int Fd = -1;
    int Slot = -1;  // the temporary name's entry in the signal handler's list, or -1
};
