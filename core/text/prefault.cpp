#include "core/text/prefault.h"

#include <sys/mman.h>

#include <cstdint>

namespace velmar {

void prefault(const void* buffer, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
    constexpr int kPopulateWrite = 23;  // Linux 5.14; older kernels refuse it with EINVAL
#endif
    constexpr std::uintptr_t kPage = 4096;
    const auto start = reinterpret_cast<std::uintptr_t>(buffer);
    // Only the pages wholly inside the buffer: the ones at its ends are
    // shared with other allocations and most likely in place already.
    const std::uintptr_t begin = (start + kPage - 1) / kPage * kPage;
    const std::uintptr_t end = (start + bytes) / kPage * kPage;
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, kPopulateWrite);
}

}  // namespace velmar
