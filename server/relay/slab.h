// Fixed-size blocks for the objects every delivery touches (sessions, rooms), packed side by
// side in large chunks (shared by every pool) that the kernel may back with huge pages.
//
// From the general heap, a thousand sessions lie scattered among connections and messages
// over thousands of pages, and a fan-out or a flush pays a page walk for nearly every one it
// visits; packed here, they share a handful of TLB entries. Freed blocks are reused, newest
// first; chunks stay for the life of the process, so the pool holds the peak's worth.
//
// Any thread may allocate and free (a session moves between shards): one lock, taken only
// when a connection or a room opens or closes. Address-sanitized builds use the general heap, so
// that a block used after it was freed is still caught.
#pragma once

#include <cstddef>
#include <mutex>

namespace pendrix::relay {

class Slab {
  public:
    // Blocks of `size` bytes, rounded up to whole cache lines.
    explicit Slab(size_t size);
    Slab(const Slab&) = delete;
    Slab& operator=(const Slab&) = delete;

    void* Allocate();
    void Free(void* block);

  private:
    std::mutex mutex_;
    size_t size_;
    void* free_ = nullptr;  // freed blocks, each holding the next one's address
};

// Gives T a class-wide operator new and delete from a pool of its own: `struct T : Pooled<T>`.
// An empty base, so T's layout does not change.
template <class T>
struct Pooled {
    static void* operator new(size_t) { return Pool().Allocate(); }
    static void operator delete(void* block) { Pool().Free(block); }

  private:
    // Never destroyed: a block may be freed by whatever ends last at exit.
    static Slab& Pool() {
        static Slab* slab = new Slab(sizeof(T));
        return *slab;
    }
};

}  // namespace pendrix::relay
