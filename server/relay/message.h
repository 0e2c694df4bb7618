// One encoded frame as the relay sends it, shared by every recipient of a fan-out.
//
// Byte layout of the buffer: [unused headroom][WebSocket header][frame]. The header is written
// once, right in front of the frame, so the WebSocket transport sends wire() and the in-memory
// link hands out frame(); nobody copies or re-frames a message per recipient.
//
// The buffer trails the object in the same allocation as the shared count: one allocation per
// message rather than two, and a write that reaches the message has its first bytes on the
// same line.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "protocol/frames.h"
#include "protocol/websocket.h"

namespace pendrix::relay {

class Message {
    // Only Make() builds one: the buffer must come with the object.
    struct Key {};

  public:
    Message(Key, size_t capacity) : size_(capacity) {}
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    protocol::Bytes frame() const {
        return protocol::Bytes(data() + protocol::kMaxWsHeader, size_ - protocol::kMaxWsHeader);
    }
    protocol::Bytes wire() const {
        return protocol::Bytes(data() + wireStart_, size_ - wireStart_);
    }
    size_t wireSize() const { return size_ - wireStart_; }

    template <class F>
    static std::shared_ptr<const Message> Of(const F& frame) {
        size_t n = protocol::EncodedSize(frame);
        auto m = Make(protocol::kMaxWsHeader + n);
        protocol::Writer w(m->data() + protocol::kMaxWsHeader, n);
        protocol::EncodeInto(w, frame);
        // The size was computed from the same fields; were it ever more than was written, the
        // message ends where the writing did rather than send bytes nobody wrote.
        m->size_ = protocol::kMaxWsHeader + w.size();
        m->Seal(protocol::WsOpcode::Binary);
        return m;
    }

    // A WebSocket control frame (ping reply, close); it has no protocol frame in it.
    static std::shared_ptr<const Message> Control(protocol::WsOpcode opcode,
                                                  protocol::Bytes payload) {
        auto m = Make(protocol::kMaxWsHeader + payload.size());
        if (!payload.empty())
            std::memcpy(m->data() + protocol::kMaxWsHeader, payload.data(), payload.size());
        m->Seal(opcode);
        return m;
    }

  private:
    // Hands out the shared count, the object and `extra` bytes behind them as one block.
    template <class T>
    struct TrailingAllocator {
        using value_type = T;
        size_t extra;
        explicit TrailingAllocator(size_t e) : extra(e) {}
        template <class U>
        TrailingAllocator(const TrailingAllocator<U>& o) : extra(o.extra) {}
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T) + extra)); }
        // Unsized: clang leaves sized deallocation off unless asked.
        void deallocate(T* p, size_t) { ::operator delete(p); }
        template <class U>
        bool operator==(const TrailingAllocator<U>& o) const {
            return extra == o.extra;
        }
    };

    // The buffer starts right behind the object, which lies wholly inside the block, so the
    // `capacity` bytes from there are inside the block too.
    static std::shared_ptr<Message> Make(size_t capacity) {
        return std::allocate_shared<Message>(TrailingAllocator<Message>(capacity), Key{}, capacity);
    }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this + 1); }
    void Seal(protocol::WsOpcode opcode) {
        size_t length = size_ - protocol::kMaxWsHeader;
        wireStart_ = protocol::kMaxWsHeader - protocol::WsHeaderSize(length);
        protocol::WriteWsHeader(data() + wireStart_, opcode, length);
    }
    size_t size_;  // headroom, header and frame
    size_t wireStart_ = 0;
};

using MessagePtr = std::shared_ptr<const Message>;

}  // namespace pendrix::relay
