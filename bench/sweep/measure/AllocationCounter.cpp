// Replaces the global allocation functions with counting ones over malloc and free (not under
// AddressSanitizer, whose own replacements would be mixed with these). Aligned blocks come from
// aligned_alloc, on Windows from _aligned_malloc, which only _aligned_free may release.
#include "measure/AllocationCounter.h"

#if defined(__SANITIZE_ADDRESS__)

namespace rova::bench {

// Counts allocations by sending the replaced operator new forms through Allocate or
// AllocateAligned, which add to one atomic total that AllocationCount reads. Deletes leave the
// total alone, so the allocations of a stretch of code are the difference of two readings. Where
// CountingAllocations is false the total stays 0 and says nothing.
bool CountingAllocations() {
    return false;
}
std::uint64_t AllocationCount() {
    return 0;
}

} // namespace rova::bench

#else

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

// Constant-initialized, so allocations made by other files' static constructors are counted
// correctly.
std::atomic<std::uint64_t> allocations{0};

void* Allocate(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which operator new would take for a failure; one byte avoids
    // that.
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    std::size_t align = static_cast<std::size_t>(alignment);
#if defined(_WIN32)
    return _aligned_malloc(size == 0 ? 1 : size, align);
#else
    // aligned_alloc wants a multiple of the alignment: 20 bytes at 16 become 35 / 16 * 16 = 32.
    return std::aligned_alloc(align, (size + align - 1) / align * align);
#endif
}

// Null is fine: both release functions ignore it, as delete requires.
void FreeAligned(void* p) {
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}

} // namespace

namespace rova::bench {

bool CountingAllocations() {
    return true;
}
std::uint64_t AllocationCount() {
    return allocations.load(std::memory_order_relaxed);
}

} // namespace rova::bench

void* operator new(std::size_t size) {
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    // Forwards without counting, so an array counts once.
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // Returns null on failure, since this form must not throw.
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* p = AllocateAligned(size, alignment))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
// Chosen for over-aligned types, the same ones whose new used AllocateAligned, so each block meets
// its matching release.
void operator delete(void* p, std::align_val_t) noexcept {
    FreeAligned(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    FreeAligned(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    FreeAligned(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    FreeAligned(p);
}

#endif
