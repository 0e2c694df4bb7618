#include "server/relay/slab.h"

#include <sys/mman.h>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define PENDRIX_SLAB_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PENDRIX_SLAB_HEAP 1
#endif
#endif

namespace pendrix::relay {

namespace {

constexpr size_t kLine = 64;

#ifndef PENDRIX_SLAB_HEAP
// One huge page of x86-64 and arm64 (4 KiB granule).
constexpr size_t kChunk = size_t{2} << 20;

// A chunk aligned to its size, so that the kernel can back it with one huge page.
char* MapChunk() {
    void* p = mmap(nullptr, 2 * kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    auto start = reinterpret_cast<uintptr_t>(p);
    uintptr_t aligned = (start + kChunk - 1) & ~(kChunk - 1);
    if (aligned > start) munmap(p, aligned - start);
    uintptr_t tail = aligned + kChunk;
    if (start + 2 * kChunk > tail) munmap(reinterpret_cast<void*>(tail), start + 2 * kChunk - tail);
    // Only a hint: without huge pages the blocks are still packed.
    madvise(reinterpret_cast<void*>(aligned), kChunk, MADV_HUGEPAGE);
    return reinterpret_cast<char*>(aligned);
}

// Every pool carves its blocks from the same chunks: a relay with a few thousand connections
// keeps its sessions and rooms in one huge page rather than one per pool.
struct Chunks {
    std::mutex mutex;
    char* next = nullptr;
    char* end = nullptr;

    void* Carve(size_t size) {
        std::lock_guard lock(mutex);
        if (static_cast<size_t>(end - next) < size) {
            if (size > kChunk) throw std::bad_alloc();
            next = MapChunk();
            end = next + kChunk;
        }
        void* block = next;
        next += size;
        return block;
    }
};

// Never destroyed: blocks may be freed by whatever ends last at exit.
Chunks& SharedChunks() {
    static Chunks* chunks = new Chunks;
    return *chunks;
}
#endif

}  // namespace

Slab::Slab(size_t size) : size_((size + kLine - 1) / kLine * kLine) {}

void* Slab::Allocate() {
#ifdef PENDRIX_SLAB_HEAP
    return ::operator new (size_, std::align_val_t{kLine});
#else
    {
        std::lock_guard lock(mutex_);
        if (free_) {
            void* block = free_;
            free_ = *static_cast<void**>(block);
            return block;
        }
    }
    return SharedChunks().Carve(size_);
#endif
}

void Slab::Free(void* block) {
    if (!block) return;
#ifdef PENDRIX_SLAB_HEAP
    ::operator delete (block, std::align_val_t{kLine});
#else
    std::lock_guard lock(mutex_);
    *static_cast<void**>(block) = free_;
    free_ = block;
#endif
}

}  // namespace pendrix::relay
