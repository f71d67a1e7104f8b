// See FileSet.h. Commit in three steps:
//  1. Prepare, member by member (nothing a reader sees changes, so a failure
//     only removes what was made): the new file's bytes reach the disk and
//     it gets a hidden name in its folder; with Replace, it takes the
//     permission bits of the file it replaces, and that old file gets a
//     second, hidden name (a hard link), so it can take its name back.
//     Before the first of them, the set's lock file records every member's
//     name, the old and the new file and the old file's hidden name, for a
//     later run to finish the job should this one be killed midway.
//  2. Switch, member by member, the first one added last: with Replace, the
//     new file is renamed over the name (one step: the name holds the old
//     file or the new one, never nothing); with CreateNew, it is linked
//     under the name, which fails when a file took it meanwhile. A failure
//     puts back every name switched so far, the old file renamed over its
//     name again from its hidden one, a name that had no file removed.
//  3. Done: the record says the new set is whole, then the hidden names go,
//     and with them the replaced files.
// Where a file system has no hard links, the old file is renamed aside just
// before its name switches, and back on a failure.
// Before the first step the run takes the set's lock (SetLock.h), waiting
// while another run's names change, finishing what a run killed midway left
// (SetLock.h) and removing the temporaries of runs that have ended from its
// members' folders (Leftovers.h); it lets the lock go after the last step.
// SIGINT, SIGTERM and SIGHUP wait from the first step to the last
// (TSignalsHeld), so they end the program with the old set or the new one.
#include "platform/FileSet.h"

#include "platform/CleanupSignals.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Leftovers.h"
#include "platform/SetLock.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const std::string& path, int err) {
    throw EFileError(FileErrorMessage(TFileAction::faWrite, path, err), err);
}

bool NoHardLinks(int err) {
    return err == EPERM || err == EOPNOTSUPP || err == EMLINK;
}

// The folder of path as an absolute path without links, or empty.
std::string AbsoluteFolderOf(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(ParentFolder(path).c_str(), resolved) ? std::string(resolved) : std::string();
}

} // namespace

TFileSet::TFileSet(TAtomicMode AMode, TFileSetHook AHook) : Mode(AMode), Hook(std::move(AHook)) {
    InstallCleanupHandler();
}

TFileSet::~TFileSet() {
    DropHiddenNames(false);
    // The members' temporary files go first: a folder is removed only
    // when it is empty.
    Members.clear();
    for (auto folder = Folders.rbegin(); folder != Folders.rend(); ++folder) {
        if (!Committed)
            ::rmdir(folder->Path.c_str());
        ForgetMadeFolder(folder->Slot);
    }
}

void TFileSet::AddFolder(const std::string& APath) {
    if (DirectoryExists(APath))
        return;
    InstallCleanupHandler();
    if (::mkdir(APath.c_str(), 0755) != 0) {
        const int err = errno;
        if (!DirectoryExists(APath))
            throw EFileError(FileErrorMessage(TFileAction::faCreateFolder, APath, err), err);
        return;  // made meanwhile by another: not ours to remove
    }
    Folders.push_back({APath, RecordMadeFolder(APath)});
}

size_t TFileSet::Find(const std::string& APath) const {
    struct stat folder {};
    if (::stat(ParentFolder(APath).c_str(), &folder) != 0)
        return npos;
    const std::string name = FileNameOf(APath);
    for (size_t i = 0; i < Members.size(); ++i)
        if (Members[i].FolderDevice == folder.st_dev && Members[i].FolderInode == folder.st_ino &&
            Members[i].Name == name)
            return i;
    return npos;
}

size_t TFileSet::Add(const std::string& APath) {
    if (const int err = Step(TFileSetStep::fsOpen, Members.size()))
        Fail(APath, err);
    TMember member;
    member.File = std::make_unique<TAtomicFile>(APath, Mode);
    if (Find(APath) != npos)
        throw EFileError(FileErrorMessage(TFileAction::faWrite, APath, EEXIST), EEXIST);
    struct stat folder {};
    if (::stat(ParentFolder(APath).c_str(), &folder) != 0)
        Fail(APath, errno);
    member.FolderDevice = folder.st_dev;
    member.FolderInode = folder.st_ino;
    member.Name = FileNameOf(APath);
    member.AbsoluteFolder = AbsoluteFolderOf(APath);
    struct stat written {};
    if (member.AbsoluteFolder.empty() || ::fstat(member.File->Descriptor(), &written) != 0)
        Fail(APath, errno ? errno : ENOENT);
    member.NewInode = written.st_ino;
    Members.push_back(std::move(member));
    return Members.size() - 1;
}

void TFileSet::Write(size_t AMember, const void* AData, size_t ASize) {
    TMember& member = Members.at(AMember);
    if (const int err = Step(TFileSetStep::fsWrite, AMember))
        Fail(member.File->Path(), err);
    member.File->Write(AData, ASize);
}

TSetRecord TFileSet::Plan(TMember& AMember) const {
    const std::string& target = AMember.File->Path();
    struct stat old {};
    if (Mode == TAtomicMode::amReplace && ::lstat(target.c_str(), &old) == 0) {
        AMember.HadOld = true;
        AMember.OldInode = old.st_ino;
        AMember.OldName = KeptNameIn(ParentFolder(target));
    }
    TSetRecord record;
    record.Target = JoinPath(AMember.AbsoluteFolder, AMember.Name);
    if (AMember.HadOld)
        record.Kept = JoinPath(AMember.AbsoluteFolder, FileNameOf(AMember.OldName));
    record.OldInode = AMember.OldInode;
    record.NewInode = AMember.NewInode;
    return record;
}

void TFileSet::Prepare(TMember& AMember) {
    TAtomicFile& file = *AMember.File;
    AMember.NewName = file.FlushUnderHiddenName();
    if (!AMember.HadOld)
        return;
    struct stat target {};
    if (::stat(file.Path().c_str(), &target) == 0 && S_ISREG(target.st_mode))
        ::fchmod(file.Descriptor(), target.st_mode & 0777);
    if (::link(file.Path().c_str(), AMember.OldName.c_str()) == 0)
        return;
    if (!NoHardLinks(errno))
        Fail(file.Path(), errno);
    AMember.MoveAside = true;
}

int TFileSet::Switch(TMember& AMember) {
    TAtomicFile& file = *AMember.File;
    const std::string& target = file.Path();
    if (Mode == TAtomicMode::amReplace) {
        const bool movedAside = AMember.MoveAside;
        if (movedAside &&
            ::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, AMember.OldName.c_str(), RENAME_NOREPLACE) != 0)
            return errno;
        if (::rename(AMember.NewName.c_str(), target.c_str()) != 0) {
            const int err = errno;
            if (movedAside && ::rename(AMember.OldName.c_str(), target.c_str()) != 0)
                AMember.Switched = true;  // the name has nothing: the roll-back puts the old file back
            return err;
        }
        file.Forget();
        AMember.NewName.clear();
        AMember.Switched = true;
        return 0;
    }
    int err = ::link(AMember.NewName.c_str(), target.c_str()) == 0 ? 0 : errno;
    if (NoHardLinks(err)) {
        // A rename that refuses to replace, as the link would.
        err = ::renameat2(AT_FDCWD, AMember.NewName.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0 ? 0
                                                                                                             : errno;
        if (err == 0) {
            file.Forget();
            AMember.NewName.clear();
        }
    }
    AMember.Switched = err == 0;
    return err;
}

bool TFileSet::RollBack() {
    bool whole = true;
    for (TMember& member : Members) {
        if (!member.Switched)
            continue;
        const std::string& target = member.File->Path();
        if (member.HadOld) {
            if (::rename(member.OldName.c_str(), target.c_str()) == 0)
                member.OldName.clear();
            else
                whole = false;
        } else {
            ::unlink(target.c_str());
        }
        member.Switched = false;
    }
    return whole;
}

void TFileSet::DropHiddenNames(bool AKeepOld) {
    for (TMember& member : Members) {
        if (!member.OldName.empty() && !AKeepOld)
            ::unlink(member.OldName.c_str());
        member.OldName.clear();
        member.File->CloseAndForget();
        member.NewName.clear();
    }
}

bool TFileSet::Commit() {
    if (Committed)
        Fail(Members.empty() ? std::string() : Path(0), EBADF);
    Committed = true;
    if (Members.empty())
        return true;
    // Taken before the signals are held, so that a signal ends a wait.
    TSetLock lock(Path(0), [this] { return Step(TFileSetStep::fsWait, 0); });
    RemoveLeftovers();
    TSignalsHeld held;
    // Let go before a signal that came meanwhile ends the program, so that
    // the lock file goes with it.
    struct TReleasedFirst {
        TSetLock& Lock;
        ~TReleasedFirst() { Lock.Release(); }
    } releasedFirst{lock};
    // Every name as it was; where an old file could not take its name back,
    // it stays under its hidden name and the record stays for the next run.
    auto undo = [&] {
        const bool restored = RollBack();
        if (!restored)
            lock.KeepRecord();
        DropHiddenNames(!restored);
    };
    auto failWith = [&](size_t member, int err) {
        undo();
        Fail(Path(member < Members.size() ? member : Members.size() - 1), err);
    };
    try {
        std::vector<TSetRecord> records;
        for (TMember& member : Members)
            records.push_back(Plan(member));
        lock.Record(records);
        for (size_t i = 0; i < Members.size(); ++i) {
            if (const int err = Step(TFileSetStep::fsPrepare, i))
                Fail(Path(i), err);
            Prepare(Members[i]);
        }
    } catch (...) {
        DropHiddenNames(false);
        throw;
    }
    for (size_t i = Members.size(); i-- > 0;) {
        int err = Step(TFileSetStep::fsSwitch, i);
        if (err == 0)
            err = Switch(Members[i]);
        if (err == EEXIST && Mode == TAtomicMode::amCreateNew) {
            Taken = i;
            undo();
            return false;
        }
        if (err)
            failWith(i, err);
    }
    if (const int err = Step(TFileSetStep::fsDone, Members.size()))
        failWith(Members.size(), err);
    lock.RecordWhole();
    Step(TFileSetStep::fsForget, Members.size());  // the set is whole whatever it says
    DropHiddenNames(false);
    return true;
}

void TFileSet::RemoveLeftovers() const {
    std::vector<std::string> folders;
    for (const TMember& member : Members)
        if (std::find(folders.begin(), folders.end(), member.AbsoluteFolder) == folders.end())
            folders.push_back(member.AbsoluteFolder);
    for (const std::string& folder : folders)
        RemoveLeftoverTemporaries(folder);
}
