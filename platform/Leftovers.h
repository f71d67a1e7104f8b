// What runs that ended midway (SIGKILL, a power cut, a crash) leave in a
// folder, and how a later run clears it. A file being written has a hidden
// temporary name, ".kb<process id>-" and six characters, until it is
// complete; an old file that a set replaces is kept under
// ".kb<process id>~" and six characters while the set's names change, and
// the set's lock file records it (SetLock.h).
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

// Whether AName is a hidden temporary name with the mark AMark ('-' for a
// file being written, '~' for a kept old file); its process id in APid.
bool ParseTemporaryName(std::string_view AName, char AMark, pid_t& APid);

// Removes from AFolder the files being written ('-') of runs that have
// ended: those of this user whose process is gone and that no process holds
// open (a live writer keeps its temporary locked). The kept old files are
// left to the record of their set, since they may be all that is left of
// an old file.
void RemoveLeftoverTemporaries(const std::string& AFolder);
