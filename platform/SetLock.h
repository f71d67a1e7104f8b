// Runs that write a set of files under one name (FileSet.h) take turns while
// the set's names change, so that the names end up holding one run's whole
// set, never a mix of two. Each run holds an advisory lock (flock) on a
// small hidden file beside the set's first member, ".<name>.kblock", from
// before the first name changes until the last has, then removes that file:
// none is left behind once the run is done. A run that finds the lock held
// waits until it is free; the lock goes with the process that holds it, so
// a run that ended, however, never keeps another waiting.
//
// The lock file also records, while a run's names change, what it is doing:
// each member's name, where its old file is kept meanwhile and which files
// are the old and the new one. A run that ends midway (SIGKILL, a power
// cut) leaves that record behind, and the next run that takes the lock
// finishes the job: while the names were changing it puts every old file
// back (the old set, whole), once they all had it removes the kept old
// files (the new set, whole).
//
// Only programs that take the lock (ours) are kept apart by it. The lock
// file is never followed through a symbolic link and never written when it
// is anything but a regular file of the user's own with one name, holding
// nothing or a record of ours: it is no way to touch a file the user did
// not name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One member of a set whose names are about to change.
struct TSetRecord {
    std::string Target;     // the member's name, an absolute path
    std::string Kept;       // where its old file is kept meanwhile (KeptNameIn), in Target's folder; empty: none
    uint64_t OldInode = 0;  // the old file's, when there is one
    uint64_t NewInode = 0;  // the new file's
};

class TSetLock {
public:
    // Takes the lock of the set whose first member is AFirstMember, in that
    // member's folder. When another run holds it, AWaiting is called once
    // before waiting (a nonzero result is an error number to fail with
    // instead). A record left by a run that ended midway is acted on (see
    // above). EFileError, naming AFirstMember, when the lock file cannot
    // be had.
    TSetLock(const std::string& AFirstMember, const std::function<int()>& AWaiting = {});
    ~TSetLock() { Release(); }
    TSetLock(const TSetLock&) = delete;
    TSetLock& operator=(const TSetLock&) = delete;

    // Removes the lock file and lets the next run go on; once only.
    void Release();

    // Records, before any name changes, what the set is about to do; the
    // old set is what a later run restores until RecordWhole. EFileError
    // when it cannot be written (nothing has changed then).
    void Record(const std::vector<TSetRecord>& ARecords);
    // Every name has its new file: a later run removes the kept old files.
    void RecordWhole();
    // The record stays for the next run when the lock is released (a
    // roll-back that could not put every old file back).
    void KeepRecord() { Keep = true; }

    // The lock file, while held, for what the holder records in it.
    int Descriptor() const { return Fd; }
    const std::string& Path() const { return FPath; }

private:
    void Take(const std::function<int()>& AWaiting);
    void Header();

    std::string FPath;
    std::string Name;    // FPath's file name, in Dir
    std::string Member;
    int Dir = -1;        // the folder, open
    int Fd = -1;
    long StateOffset = -1;  // where the record's state is, once there is one
    bool Keep = false;
};

// The lock file of the set whose first member is AFirstMember:
// ".<name>.kblock" in its folder, or, for a name too long to take the
// additions, ".kb<16 hexadecimal digits of its hash>.kblock".
std::string SetLockPath(const std::string& AFirstMember);
