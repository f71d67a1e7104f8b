// Runs that write a set of files under one name (FileSet.h) take turns while
// the set's names change, so that the names end up holding one run's whole
// set, never a mix of two. Each run holds an advisory lock (flock) on a
// small hidden file beside the set's first member, ".<name>.kblock", from
// before the first name changes until the last has, then removes that file:
// none is left behind once the run is done. A run that finds the lock held
// waits until it is free; the lock goes with the process that holds it, so
// a run that ended, however, never keeps another waiting.
//
// Only programs that take the lock (ours) are kept apart by it. The lock
// file is never followed through a symbolic link, never written when it is
// anything but a regular file of the user's own with one name, and never
// truncated: it is no way to touch a file the user did not name.
#pragma once

#include <functional>
#include <string>

class TSetLock {
public:
    // Takes the lock of the set whose first member is AFirstMember, in that
    // member's folder. When another run holds it, AWaiting is called once
    // before waiting (a nonzero result is an error number to fail with
    // instead). EFileError, naming AFirstMember, when the lock file cannot
    // be had.
    TSetLock(const std::string& AFirstMember, const std::function<int()>& AWaiting = {});
    ~TSetLock() { Release(); }
    TSetLock(const TSetLock&) = delete;
    TSetLock& operator=(const TSetLock&) = delete;

    // Removes the lock file and lets the next run go on; once only.
    void Release();

    // The lock file, while held, for what the holder records in it.
    int Descriptor() const { return Fd; }
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
    int Fd = -1;
};

// The lock file of the set whose first member is AFirstMember:
// ".<name>.kblock" in its folder, or, for a name too long to take the
// additions, ".kb<16 hexadecimal digits of its hash>.kblock".
std::string SetLockPath(const std::string& AFirstMember);
