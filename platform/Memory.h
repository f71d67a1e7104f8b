// How much more memory this process can expect to get, so that a job whose
// size is known in advance can be refused with a message instead of ending
// in an allocation failure half-way.
#pragma once

#include <cstdint>

// The least of: what the system has available (MemAvailable plus free swap
// from /proc/meminfo) and the room left under this process's address-space
// and data-size limits (RLIMIT_AS, RLIMIT_DATA, against VmSize and VmData),
// the first less AAddressSpaceReserve: address space the job reserves
// beyond the memory it uses (thread stacks, heaps), which only that limit
// counts. UINT64_MAX when none of them can be read.
uint64_t AvailableMemoryBytes(uint64_t AAddressSpaceReserve = 0);
