#include "platform/gdiplus/LargeBuffer.h"

#include <cstdio>
#include <cstring>

int AdviseHugePagesForLargeMappings(size_t AMinimum, size_t AMaximum) {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps)
        return 0;
    int advised = 0;
    // "start-end perms offset dev inode [path]"; a line longer than the
    // buffer is a long path, never an anonymous mapping, and its rest is
    // skipped.
    char line[512];
    bool midLine = false;
    while (std::fgets(line, sizeof line, maps)) {
        const bool lineEnds = std::strchr(line, '\n') != nullptr;
        const bool startsLine = !midLine;
        midLine = !lineEnds;
        if (!startsLine)
            continue;
        unsigned long long begin = 0, end = 0, offset = 0, inode = 0;
        char perms[8] = {}, device[16] = {};
        int consumed = 0;
        if (std::sscanf(line, "%llx-%llx %7s %llx %15s %llu%n", &begin, &end, perms, &offset, device, &inode,
                        &consumed) != 6)
            continue;
        // Anonymous: no inode and no path, or nothing but blanks after it.
        const char* rest = line + consumed;
        while (*rest == ' ' || *rest == '\t')
            ++rest;
        const bool anonymous = inode == 0 && (*rest == '\n' || *rest == '\0');
        if (!anonymous || std::strncmp(perms, "rw-p", 4) != 0 || end <= begin || end - begin < AMinimum ||
            end - begin > AMaximum)
            continue;
        AdviseHugePages(reinterpret_cast<void*>(static_cast<uintptr_t>(begin)), static_cast<size_t>(end - begin));
        ++advised;
    }
    std::fclose(maps);
    return advised;
}
