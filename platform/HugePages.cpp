#include "platform/HugePages.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const char* const kTunables = "GLIBC_TUNABLES";
const char* const kHugePages = "glibc.malloc.hugetlb=1";
// Carries the caller's own GLIBC_TUNABLES ("=" plus the value, or "-" for
// none) into the re-executed process, which puts it back: the setting is
// read once at start-up, so programs we start later do not inherit it, and
// a refused setting never loops.
const char* const kOriginal = "KERBLOOM_ORIGINAL_TUNABLES";

void RestoreTunables(const std::string& saved) {
    if (!saved.empty() && saved[0] == '=')
        ::setenv(kTunables, saved.c_str() + 1, 1);
    else
        ::unsetenv(kTunables);
}

} // namespace

void UseHugePagesForLargeAllocations(char** argv) {
    if (const char* saved = std::getenv(kOriginal)) {
        RestoreTunables(saved);
        ::unsetenv(kOriginal);
        return;
    }
    const char* current = std::getenv(kTunables);
    std::string tunables = current ? current : "";
    if (tunables.find("glibc.malloc.hugetlb") != std::string::npos)
        return;
    const std::string saved = current ? std::string("=") + current : std::string("-");
    tunables = tunables.empty() ? kHugePages : tunables + ":" + kHugePages;
    ::setenv(kTunables, tunables.c_str(), 1);
    ::setenv(kOriginal, saved.c_str(), 1);
    ::execv("/proc/self/exe", argv);
    // Could not re-execute: go on as we are, with the environment as it was.
    RestoreTunables(saved);
    ::unsetenv(kOriginal);
}
