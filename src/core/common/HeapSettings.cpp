#include "common/HeapSettings.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace tarnis {

void restartWithHeapSettings(char** argv)
{
    // Set before the restart, so that a restarted process (or one that failed to restart) never tries again.
    constexpr const char* kDone = "TARNIS_HEAP_SETTINGS";
    if (std::getenv(kDone) != nullptr)
        return;
    ::setenv(kDone, "1", 1);
    const char* current = std::getenv("GLIBC_TUNABLES");
    const std::string before = current != nullptr ? current : "";
    if (before.find("glibc.malloc.hugetlb") != std::string::npos)
        return;
    const std::string tunables = before.empty() ? "glibc.malloc.hugetlb=1" : before + ":glibc.malloc.hugetlb=1";
    ::setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
    ::execv("/proc/self/exe", argv);
    // No restart: the heap works as it is, only slower; programs started later get the setting as it was.
    if (current != nullptr)
        ::setenv("GLIBC_TUNABLES", before.c_str(), 1);
    else
        ::unsetenv("GLIBC_TUNABLES");
}

} // namespace tarnis
