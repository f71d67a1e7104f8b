#include "platform/gdiplus/LargeBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/mman.h>

namespace {

// The "VmFlags" line of the mapping that starts at AStart, from
// /proc/self/smaps; "hg" there means huge pages were advised.
std::string FlagsOfMapping(const void* AStart) {
    std::ifstream smaps("/proc/self/smaps");
    std::ostringstream start;
    start << std::hex << reinterpret_cast<uintptr_t>(AStart) << '-';
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        if (line.find('-') != std::string::npos && line.find(' ') > line.find('-') && !line.empty() &&
            std::isxdigit(static_cast<unsigned char>(line[0])))
            inside = line.rfind(start.str(), 0) == 0;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return {};
}

// An anonymous mapping between two inaccessible pages, so that the kernel
// cannot merge it with a neighbour of the same kind.
struct TMapping {
    static constexpr size_t kGuard = 4096;
    explicit TMapping(size_t ASize) : Size(ASize) {
        Base = ::mmap(nullptr, Size + 2 * kGuard, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (Base != MAP_FAILED) {
            Start = static_cast<char*>(Base) + kGuard;
            if (::mprotect(Start, Size, PROT_READ | PROT_WRITE) != 0)
                Start = MAP_FAILED;
        }
    }
    ~TMapping() {
        if (Base != MAP_FAILED)
            ::munmap(Base, Size + 2 * kGuard);
    }
    size_t Size;
    void* Base = MAP_FAILED;
    void* Start = MAP_FAILED;
};

bool HugePagesExist() {
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(mode, text);
    return !text.empty() && text.find("[never]") == std::string::npos;
}

} // namespace

// The driver's surfaces are found by their size alone: a mapping inside the
// bounds is advised, one below or above them is left as it was.
TEST(LargeMappings, OnlyThoseWithinTheBoundsAreAdvised) {
    if (!HugePagesExist())
        GTEST_SKIP() << "this system never gives transparent huge pages";
    const size_t mib = size_t(1) << 20;
    TMapping small(8 * mib), inside(40 * mib), large(96 * mib);
    ASSERT_NE(small.Start, MAP_FAILED);
    ASSERT_NE(inside.Start, MAP_FAILED);
    ASSERT_NE(large.Start, MAP_FAILED);
    EXPECT_GE(AdviseHugePagesForLargeMappings(16 * mib, 64 * mib), 1);
    EXPECT_EQ(FlagsOfMapping(small.Start).find(" hg"), std::string::npos) << FlagsOfMapping(small.Start);
    EXPECT_EQ(FlagsOfMapping(large.Start).find(" hg"), std::string::npos) << FlagsOfMapping(large.Start);
    // The whole 2 MiB pages inside it: its first page may start a little
    // after the mapping, so the flags are read where the advice begins.
    const auto begin = (reinterpret_cast<uintptr_t>(inside.Start) + HugePageSize - 1) & ~(HugePageSize - 1);
    EXPECT_NE(FlagsOfMapping(reinterpret_cast<void*>(begin)).find(" hg"), std::string::npos)
        << FlagsOfMapping(reinterpret_cast<void*>(begin));
}
