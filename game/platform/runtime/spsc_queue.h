// A bounded queue between exactly one producer thread and one consumer thread, without locks:
// neither side ever waits for the other. Push fails when the queue is full and Pop when it is
// empty; the caller decides what that means.
//
// The slots are made once, so neither side allocates; an element is moved in by Push and moved
// out by Pop (the slot keeps a moved-from element until it is used again).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <utility>

namespace pendrix {

template <typename T, size_t Capacity>
class SpscQueue {
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "a power of two");

  public:
    // Producer side.
    bool Push(T value) {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) == Capacity) return false;
        slots_[head & (Capacity - 1)] = std::move(value);
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // Consumer side.
    bool Pop(T& out) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire)) return false;
        out = std::move(slots_[tail & (Capacity - 1)]);
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

  private:
    // Apart, so that the two sides do not share a cache line.
    alignas(64) std::atomic<size_t> head_{0};
    alignas(64) std::atomic<size_t> tail_{0};
    std::array<T, Capacity> slots_{};
};

}  // namespace pendrix
