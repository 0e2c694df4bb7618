// One encoded frame as the relay sends it, shared by every recipient of a fan-out.
//
// Byte layout of the buffer: [unused headroom][WebSocket header][frame]. The header is written
// once, right in front of the frame, so the WebSocket transport sends wire() and the in-memory
// link hands out frame(); nobody copies or re-frames a message per recipient.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "protocol/frames.h"
#include "protocol/websocket.h"

namespace pendrix::relay {

class Message {
  public:
    protocol::Bytes frame() const {
        return protocol::Bytes(bytes_.data() + protocol::kMaxWsHeader,
                               bytes_.size() - protocol::kMaxWsHeader);
    }
    protocol::Bytes wire() const {
        return protocol::Bytes(bytes_.data() + wireStart_, bytes_.size() - wireStart_);
    }
    size_t wireSize() const { return bytes_.size() - wireStart_; }

    template <class F>
    static std::shared_ptr<const Message> Of(const F& frame) {
        auto m = std::make_shared<Message>();
        m->bytes_.reserve(protocol::kMaxWsHeader + protocol::EncodedSize(frame));
        m->bytes_.resize(protocol::kMaxWsHeader);
        protocol::EncodeInto(m->bytes_, frame);
        m->Seal();
        return m;
    }

    // A WebSocket control frame (ping reply, close); it has no protocol frame in it.
    static std::shared_ptr<const Message> Control(protocol::WsOpcode opcode,
                                                  protocol::Bytes payload) {
        auto m = std::make_shared<Message>();
        m->bytes_.resize(protocol::kMaxWsHeader + payload.size());
        if (!payload.empty())
            std::memcpy(m->bytes_.data() + protocol::kMaxWsHeader, payload.data(), payload.size());
        size_t h = protocol::WsHeaderSize(payload.size());
        m->wireStart_ = protocol::kMaxWsHeader - h;
        protocol::WriteWsHeader(m->bytes_.data() + m->wireStart_, opcode, payload.size());
        return m;
    }

  private:
    void Seal() {
        size_t length = bytes_.size() - protocol::kMaxWsHeader;
        wireStart_ = protocol::kMaxWsHeader - protocol::WsHeaderSize(length);
        protocol::WriteWsHeader(bytes_.data() + wireStart_, protocol::WsOpcode::Binary, length);
    }
    std::vector<uint8_t> bytes_;
    size_t wireStart_ = 0;
};

using MessagePtr = std::shared_ptr<const Message>;

}  // namespace pendrix::relay
