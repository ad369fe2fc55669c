#pragma once

// The most heap memory a benchmark case holds at once, counted by replacing the global operator
// new and delete. Include in exactly one file of a program (each *_bench.cpp is one program).
// Counts what goes through new (every standard container), not plain malloc.

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace benchmemory {

inline std::atomic<std::size_t> liveBytes{0};
inline std::atomic<std::size_t> peakBytes{0};

inline void noteAllocated(void* p) {
    if (p == nullptr) return;
    const std::size_t now = liveBytes.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) +
                            malloc_usable_size(p);
    std::size_t peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

inline void noteFreed(void* p) {
    if (p != nullptr) liveBytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
}

inline void* allocate(std::size_t size, std::size_t alignment) {
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size == 0 ? 1 : size);
    } else if (posix_memalign(&p, alignment, size == 0 ? alignment : size) != 0) {
        p = nullptr;
    }
    noteAllocated(p);
    return p;
}

// GCC sees delete reach free() through these inline calls and takes it for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
inline void release(void* p) {
    noteFreed(p);
    std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The process's resident high-water mark (VmHWM) in MB; 0 when it cannot be read.
inline double residentPeakMegabytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    double kilobytes = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmHWM: %lf kB", &kilobytes) == 1) break;
    }
    std::fclose(status);
    return kilobytes / 1024.0;
}

// Peak bytes above what was live when the scope began, for a counter in MB; and the resident
// high-water mark since then (reset through /proc/self/clear_refs), which includes what was
// resident before.
class PeakScope {
public:
    PeakScope() : base_(liveBytes.load()) {
        peakBytes.store(base_);
        if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", refs);
            std::fclose(refs);
        }
    }
    double megabytes() const { return static_cast<double>(peakBytes.load() - base_) / (1024.0 * 1024.0); }
    double residentMegabytes() const { return residentPeakMegabytes(); }

private:
    std::size_t base_;
};

}  // namespace benchmemory

void* operator new(std::size_t size) {
    if (void* p = benchmemory::allocate(size, alignof(std::max_align_t))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = benchmemory::allocate(size, alignof(std::max_align_t))) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* p = benchmemory::allocate(size, static_cast<std::size_t>(alignment))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    if (void* p = benchmemory::allocate(size, static_cast<std::size_t>(alignment))) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return benchmemory::allocate(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return benchmemory::allocate(size, alignof(std::max_align_t));
}
void operator delete(void* p) noexcept { benchmemory::release(p); }
void operator delete[](void* p) noexcept { benchmemory::release(p); }
void operator delete(void* p, std::size_t) noexcept { benchmemory::release(p); }
void operator delete[](void* p, std::size_t) noexcept { benchmemory::release(p); }
void operator delete(void* p, std::align_val_t) noexcept { benchmemory::release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { benchmemory::release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { benchmemory::release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { benchmemory::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { benchmemory::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { benchmemory::release(p); }
