// The buffers a shard reads into and encrypts from: bytes written before they are read, so
// growing them need not zero what they add.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace pendrix::relay {

// A read buffer's bytes are written by recv before anyone reads them: growing it need not
// zero what it adds (a picture's buffer grows by hundreds of KB), and what it keeps moves in
// one memcpy (a vector with an allocator of its own copies byte by byte).
class ReadBuffer {
  public:
    ReadBuffer() = default;  // none yet: see Shard::spare
    explicit ReadBuffer(size_t size)
        : data_(std::make_unique_for_overwrite<uint8_t[]>(size)), size_(size) {}
    ReadBuffer(ReadBuffer&& o) noexcept
        : data_(std::move(o.data_)), size_(std::exchange(o.size_, 0)) {}
    ReadBuffer& operator=(ReadBuffer&& o) noexcept {
        data_ = std::move(o.data_);
        size_ = std::exchange(o.size_, 0);
        return *this;
    }
    uint8_t* data() { return data_.get(); }
    size_t size() const { return size_; }
    // A buffer of `size` bytes whose first `keep` are the old ones.
    void Resize(size_t size, size_t keep) {
        auto data = std::make_unique_for_overwrite<uint8_t[]>(size);
        if (data_) std::memcpy(data.get(), data_.get(), std::min({keep, size, size_}));
        data_ = std::move(data);
        size_ = size;
    }
    void swap(ReadBuffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }

  private:
    std::unique_ptr<uint8_t[]> data_;
    size_t size_ = 0;
};

// Where the first frame that is not complete in data[0..n) will end, counted from data; 0
// when its header has not arrived yet or every frame is complete. Lets a buffer grow once to
// a picture's size instead of doubling its way there, copying at each step.
size_t PendingFrameEnd(const uint8_t* data, size_t n);

// A buffer whose bytes are written before they are read: grows without zeroing.
struct Scratch {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
    uint8_t* Get(size_t n) {
        if (n > size) {
            data = std::make_unique_for_overwrite<uint8_t[]>(n);
            size = n;
        }
        return data.get();
    }
};

}  // namespace pendrix::relay
