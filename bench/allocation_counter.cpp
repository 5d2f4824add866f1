/*
 * Replaces the global operator new and delete so that allocations can be counted. The forms of new
 * pass through countedAllocation, which raises one shared atomic counter and takes the block from
 * the C heap; the forms of delete give it back through release. Deletes leave the counter alone,
 * so the difference of two allocationCount readings is the number of allocations between them, on
 * whichever thread.
 */
#include "allocation_counter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> allocations{0};

void* countedAllocation(std::size_t size, std::size_t alignment) {
    // Relaxed order is enough: no increment may be lost, but the count orders no other memory.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for a failure below.
    if (size == 0) {
        size = 1;
    }
    // aligned_alloc gets a multiple of the alignment, so the size is rounded up: 100 bytes at
    // alignment 64 become 163 / 64 * 64 = 128.
    void* block = alignment <= alignof(std::max_align_t)
                      ? std::malloc(size)
                      : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

// Out of line, so that the compiler does not pair an inlined free with a new it cannot see.
[[gnu::noinline]] void release(void* block) noexcept {
    std::free(block);
}

} // namespace

namespace cx::bench {

std::uint64_t allocationCount() noexcept {
    return allocations.load(std::memory_order_relaxed);
}

} // namespace cx::bench

[[gnu::noinline]] void* operator new(std::size_t size) {
    return countedAllocation(size, alignof(std::max_align_t));
}
[[gnu::noinline]] void* operator new[](std::size_t size) {
    return countedAllocation(size, alignof(std::max_align_t));
}
[[gnu::noinline]] void* operator new(std::size_t size, std::align_val_t alignment) {
    return countedAllocation(size, static_cast<std::size_t>(alignment));
}
[[gnu::noinline]] void* operator new[](std::size_t size, std::align_val_t alignment) {
    return countedAllocation(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* block) noexcept {
    release(block);
}
void operator delete[](void* block) noexcept {
    release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    release(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    release(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    release(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    release(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    release(block);
}
