// Shared by the atomic writes (AtomicFile.cpp, FileSet.cpp): the handler of
// SIGINT, SIGTERM and SIGHUP that removes temporary files before the signal
// ends the program, and the hold that makes it wait while a set of files
// takes its names.
#pragma once

#include <string>

// Installs the handler over each of the signals whose action is the
// default; a program that handles or ignores one itself keeps that.
void InstallCleanupHandler();

// While one exists, a handled signal is noted instead of acted on, and acted
// on (temporaries removed, the program ended as the signal asks) when the
// last one goes. Process-wide, unlike a signal mask, which is per thread: a
// signal delivered to any thread waits. One at a time: a second waits for
// the first to go.
class TSignalsHeld {
public:
    TSignalsHeld();
    ~TSignalsHeld();
    TSignalsHeld(const TSignalsHeld&) = delete;
    TSignalsHeld& operator=(const TSignalsHeld&) = delete;
};

// A short hidden name in folder that no file has yet, for a file being
// written: ".kb", this process's id, "-" and six random characters. Carrying
// the id lets a later run tell the temporaries of a run that has ended
// (Leftovers.h); in a folder whose path is so long that the id would take
// it past the system's limit, ".kb" and six characters alone. The caller
// creates it, and tries again on EEXIST.
std::string HiddenNameIn(const std::string& folder);

// The same with "~" for "-": the name an old file is kept under while the
// names of its set change (FileSet.h), which only the set's record puts
// back or removes.
std::string KeptNameIn(const std::string& folder);
