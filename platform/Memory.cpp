/*
 * Takes the smallest of several memory figures, read afresh on each call. A source that cannot be
 * read or sets no limit counts as UINT64_MAX and so drops out of the minimum. ProcValueBytes
 * parses the kB lines, RoomUnderLimit sets current use against a limit, and AvailableMemoryBytes
 * combines the results.
 */
#include "Memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

// The value of "<key>: <n> kB" in a /proc file, in bytes, or -1.
int64_t ProcValueBytes(const char* file, const char* key) {
    FILE* f = std::fopen(file, "re");
    if (!f)
        return -1;
    char line[256];
    const size_t keyLength = std::strlen(key);
    int64_t result = -1;
    while (std::fgets(line, sizeof line, f)) {
        // The colon test keeps a key from matching a longer one that begins with it.
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            long long kb = 0;
            if (std::sscanf(line + keyLength + 1, "%lld", &kb) == 1 && kb >= 0)
                result = static_cast<int64_t>(kb) * 1024;
            break;
        }
    }
    std::fclose(f);
    return result;
}

// Room left under a resource limit, given what the process uses of it now.
uint64_t RoomUnderLimit(int resource, const char* usedKey) {
    struct rlimit limit {};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    const int64_t used = ProcValueBytes("/proc/self/status", usedKey);
    if (used < 0)
        return UINT64_MAX;
    // Use above the limit gives 0, since the unsigned subtraction would wrap to a huge value.
    return limit.rlim_cur > static_cast<uint64_t>(used) ? limit.rlim_cur - static_cast<uint64_t>(used) : 0;
}

} // namespace

uint64_t AvailableMemoryBytes(uint64_t AAddressSpaceReserve) {
    uint64_t available = UINT64_MAX;
    const int64_t memAvailable = ProcValueBytes("/proc/meminfo", "MemAvailable");
    // A missing SwapFree comes back as -1 and is raised to 0 before the cast.
    if (memAvailable >= 0)
        available = static_cast<uint64_t>(memAvailable) +
                    static_cast<uint64_t>(std::max<int64_t>(ProcValueBytes("/proc/meminfo", "SwapFree"), 0));
    const uint64_t addressSpace = RoomUnderLimit(RLIMIT_AS, "VmSize");
    // With a 4 GiB limit, 1 GiB in use and 1 GiB reserved, 2 GiB remain; a reserve larger than the
    // room gives 0.
    if (addressSpace != UINT64_MAX)
        available = std::min(available, addressSpace > AAddressSpaceReserve ? addressSpace - AAddressSpaceReserve : 0);
    available = std::min(available, RoomUnderLimit(RLIMIT_DATA, "VmData"));
    return available;
}
