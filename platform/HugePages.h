// Large buffers (the 4096² offscreen surface, its read-back, the decoded
// sheet) cost as much in first-touch page faults as in the work done on
// them. glibc's malloc can back its large chunks with transparent huge
// pages, but only when told so before the process starts; this re-executes
// the program once with that setting added to its environment.
//
// Not supported: programs whose argv[0]/proc path cannot be re-executed;
// they simply run on without it.
#pragma once

// Call first thing in main. Returns only when the setting is in force, was
// already asked for, or the re-execution failed.
void UseHugePagesForLargeAllocations(char** argv);
