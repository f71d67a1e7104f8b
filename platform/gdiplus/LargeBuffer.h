// Buffers of tens of megabytes for the PNG codec and the bitmap. Touching a
// fresh 64 MiB block page by page costs more than compressing it on some
// machines (virtual machines above all), so large blocks ask the kernel for
// transparent huge pages. The advice is only a hint; where huge pages are
// off, nothing changes. Not for small or long-lived allocations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <sys/mman.h>

constexpr size_t HugePageSize = size_t(2) << 20;

// Advises huge pages for the whole 2 MiB pages inside [p, p + size).
inline void AdviseHugePages(void* p, size_t size) {
    if (size < 2 * HugePageSize)
        return;
    auto begin = (reinterpret_cast<uintptr_t>(p) + HugePageSize - 1) & ~(HugePageSize - 1);
    auto end = (reinterpret_cast<uintptr_t>(p) + size) & ~(HugePageSize - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// An uninitialised array of count elements.
template <typename T>
std::unique_ptr<T[]> AllocateLarge(size_t count) {
    std::unique_ptr<T[]> block(new T[count]);
    AdviseHugePages(block.get(), count * sizeof(T));
    return block;
}

// Sizes an empty vector to count zeroed elements, advising before the zeroing
// touches the pages.
template <typename T>
void ResizeLarge(std::vector<T>& v, size_t count) {
    v.reserve(count);
    AdviseHugePages(v.data(), count * sizeof(T));
    v.resize(count);
}

// Advises huge pages for every private anonymous read-write mapping of
// AMinimum to AMaximum bytes that the process holds now (the bound above
// leaves out the reservations of terabytes that sanitizers make). The GL driver allocates its
// surfaces inside itself, out of reach of the helpers above; called right
// after such a surface is made, the pages it has not touched yet come as
// huge pages too. Returns how many mappings were advised.
int AdviseHugePagesForLargeMappings(size_t AMinimum, size_t AMaximum);
