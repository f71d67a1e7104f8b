// Files that appear together or not at all: a sprite sheet and the files
// written with it. Each member is checked and opened as a TAtomicFile
// (AtomicFile.h) when it is added, so a name that is taken, too long, a
// folder, or in a folder that cannot be written is refused before any work;
// its bytes go to its temporary file; Commit gives every member its name
// or none. Replaced files keep their permission bits.
//
// What a reader can see: each name holds its old file or its new one at
// every moment, and the names change one after the other, the last member
// added first: the first one added (the file the others are looked up by)
// takes its name last. Two runs committing sets under one first member take
// turns (SetLock.h): the second waits until the first's names have changed,
// so the names hold the whole set of the run that came last. What a
// failure or a handled signal (SIGINT, SIGTERM, SIGHUP; see Commit) leaves:
// the old set as it was, or the new set whole. What SIGKILL or a power cut
// in the middle of Commit leaves: some names on new files, the others on
// old ones, the old files under hidden ".kb<process id>~" names beside
// them, and the set's lock file recording it; the next Commit of a set
// under the same first member puts the old set back whole (or, when every
// name had its new file, removes the kept old files), and removes the
// temporaries of runs that have ended from its members' folders
// (Leftovers.h).
#pragma once

#include "platform/AtomicFile.h"
#include "platform/SetLock.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// Where a set's write stands, for a test to make it fail there.
enum class TFileSetStep : uint8_t {
    fsOpen,     // before a member is checked and opened
    fsWrite,    // before bytes go to a member's temporary file
    fsPrepare,  // Commit: before a member's new file and its old one get hidden names
    fsSwitch,   // Commit: before a member's name passes to its new file
    fsDone,     // Commit: every name has passed; before the old files go
    fsWait,     // Commit: another run holds the set's name; before waiting for it
    fsForget,   // Commit: the set is recorded whole; before the old files go (the result is ignored)
};

// Called at each step with the member's index (the member count at fsDone);
// a nonzero result is the error number the step fails with.
using TFileSetHook = std::function<int(TFileSetStep AStep, size_t AMember)>;

class TFileSet {
public:
    // CreateNew: no member may replace a file; Replace: each may.
    explicit TFileSet(TAtomicMode AMode, TFileSetHook AHook = {});
    // Not committed: no temporary file stays.
    ~TFileSet();
    TFileSet(const TFileSet&) = delete;
    TFileSet& operator=(const TFileSet&) = delete;

    // Adds a member and returns its index. EFileError as TAtomicFile's
    // constructor raises it, or with EEXIST when a member names that file
    // already (see Find, for a message of the caller's own).
    size_t Add(const std::string& APath);

    // Makes the folder APath (one level) for members to be added in, when
    // it is missing. A folder made here is removed again when the set is
    // not committed (or a handled signal ends the program first). Nothing
    // removes it after a SIGKILL or a power cut: a later run finds it
    // empty, or holding hidden temporaries that the next commit of a set
    // with members there removes (Leftovers.h). EFileError when it cannot
    // be made or a file is in the way.
    void AddFolder(const std::string& APath);

    // The member naming the same file as APath (the same name in the same
    // folder, however the folder is written), or npos. APath's folder must
    // exist.
    size_t Find(const std::string& APath) const;

    // Appends bytes to a member's temporary file; EFileError (no space, a
    // file-size limit, ...) leaves every name as it was.
    void Write(size_t AMember, const void* AData, size_t ASize);

    size_t Size() const { return Members.size(); }
    const std::string& Path(size_t AMember) const { return Members[AMember].File->Path(); }

    // Gives every member its name, or none. False only in CreateNew mode
    // when a file took a member's name since it was added: nothing changed.
    // EFileError: every name as it was. Waits while another run commits a
    // set under the same first member. A handled signal arriving meanwhile
    // waits until the set is whole or rolled back (it ends a wait for the
    // other run at once). Call at most once.
    bool Commit();

    // After Commit returned false: the member whose name was taken.
    size_t TakenMember() const { return Taken; }

    static constexpr size_t npos = static_cast<size_t>(-1);

private:
    struct TMember {
        std::unique_ptr<TAtomicFile> File;
        dev_t FolderDevice = 0;
        ino_t FolderInode = 0;
        std::string Name;     // without its folder
        std::string AbsoluteFolder;  // for the record: the folder without links
        uint64_t NewInode = 0;
        std::string NewName;  // Commit: the new file's hidden name
        std::string OldName;  // Commit: where the replaced file is kept, when there is one
        uint64_t OldInode = 0;
        bool HadOld = false;     // Commit: a file stood under the name
        bool MoveAside = false;  // no hard links: the old file moves to OldName when its name switches
        bool Switched = false;
    };

    int Step(TFileSetStep AStep, size_t AMember) const { return Hook ? Hook(AStep, AMember) : 0; }
    TSetRecord Plan(TMember& AMember) const;
    void Prepare(TMember& AMember);
    int Switch(TMember& AMember);
    bool RollBack();  // false when an old file could not take its name back
    void DropHiddenNames(bool AKeepOld);
    void RemoveLeftovers() const;

    TAtomicMode Mode;
    TFileSetHook Hook;
    std::vector<TMember> Members;
    struct TMadeFolder {
        std::string Path;
        int Slot = -1;  // RecordMadeFolder's
    };
    std::vector<TMadeFolder> Folders;  // made by AddFolder, in order
    bool Committed = false;
    size_t Taken = 0;
};
