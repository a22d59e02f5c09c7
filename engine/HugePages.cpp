/*
 * Rounds the range inward to 2 MiB boundaries and passes only whole huge pages to madvise. On
 * other systems it does nothing.
 */
#include "engine/HugePages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace evenset
{
void adviseHugePages (void* data, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t hugePage = (uintptr_t) 2 << 20;
    const auto start = reinterpret_cast<uintptr_t> (data);
    // Start 0x1F0000 and 5 MiB give first 0x200000 and end 0x600000, so two huge pages.
    const auto first = (start + hugePage - 1) & ~(hugePage - 1);
    const auto end = (start + bytes) & ~(hugePage - 1);
    if (data != nullptr && end > first)
        madvise (reinterpret_cast<void*> (first), end - first, MADV_HUGEPAGE); // only advice: failure is harmless
#else
    (void) data;
    (void) bytes;
#endif
}
} // namespace evenset
