// Byte-level reading and writing of protocol frames: little-endian integers, IEEE floats, and
// texts with a 16-bit (names) or 32-bit (payload strings) length prefix.
//
// The Reader is for hostile input: every read checks the remaining size first, and the first
// failure sets a sticky error flag; later reads return neutral values, so a decoder reads all
// its fields and tests ok() once at the end.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/utf8.h"

namespace pendrix::protocol {

using Bytes = std::span<const uint8_t>;

class Writer {
  public:
    explicit Writer(std::vector<uint8_t>& out) : out_(&out) {}
    // Writes into the `room` bytes at `at`, for an encoder that sized its buffer beforehand:
    // nothing is written past them (size() then tells how far it got).
    Writer(uint8_t* at, size_t room) : start_(at), at_(at), end_(at + room) {}
    void U8(uint8_t v) { Raw(&v, 1); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void I32(int32_t v) { Raw(&v, 4); }
    void F32(float v) { Raw(&v, 4); }
    void Bool(bool v) { U8(v ? 1 : 0); }
    // 16-bit length, then the bytes. Callers keep names far below 64 KiB.
    void Str16(std::string_view s) {
        U16(static_cast<uint16_t>(s.size()));
        Raw(s.data(), s.size());
    }
    void Str32(std::string_view s) {
        U32(static_cast<uint32_t>(s.size()));
        Raw(s.data(), s.size());
    }
    void Raw(const void* data, size_t n) {
        auto* p = static_cast<const uint8_t*>(data);
        if (out_) {
            // Grown, then copied into: g++ 12 at -O3 takes an insert at the end for an overflow.
            size_t used = out_->size();
            out_->resize(used + n);
            if (n > 0) std::memcpy(out_->data() + used, p, n);
            return;
        }
        if (n > static_cast<size_t>(end_ - at_)) {
            end_ = at_;  // the rest would be out of step with what came before
            return;
        }
        if (n > 0) std::memcpy(at_, p, n);
        at_ += n;
    }
    size_t size() const { return out_ ? out_->size() : static_cast<size_t>(at_ - start_); }

  private:
    // Little-endian hosts only (x86-64, arm64): the raw copy is the wire order.
    static_assert(std::endian::native == std::endian::little);
    std::vector<uint8_t>* out_ = nullptr;
    uint8_t* start_ = nullptr;
    uint8_t* at_ = nullptr;
    uint8_t* end_ = nullptr;
};

class Reader {
  public:
    explicit Reader(Bytes data) : data_(data) {}

    uint8_t U8() {
        uint8_t v = 0;
        Copy(&v, 1);
        return v;
    }
    uint16_t U16() {
        uint16_t v = 0;
        Copy(&v, 2);
        return v;
    }
    uint32_t U32() {
        uint32_t v = 0;
        Copy(&v, 4);
        return v;
    }
    int32_t I32() {
        int32_t v = 0;
        Copy(&v, 4);
        return v;
    }
    float F32() {
        float v = 0;
        Copy(&v, 4);
        return v;
    }
    // Only 0 or 1.
    bool Bool() {
        uint8_t v = U8();
        if (v > 1) Fail();
        return v == 1;
    }
    // A text of min..max bytes of valid UTF-8; the view points into the input.
    std::string_view Str16(size_t min, size_t max) { return Text(U16(), min, max); }
    std::string_view Str32(size_t min, size_t max) { return Text(U32(), min, max); }
    Bytes Take(size_t n) {
        if (failed_ || n > remaining()) {
            Fail();
            return {};
        }
        Bytes out = data_.subspan(pos_, n);
        pos_ += n;
        return out;
    }

    void Fail() { failed_ = true; }
    bool ok() const { return !failed_; }
    // Every byte consumed and nothing failed.
    bool done() const { return !failed_ && pos_ == data_.size(); }
    size_t remaining() const { return data_.size() - pos_; }
    size_t position() const { return pos_; }

  private:
    void Copy(void* out, size_t n) {
        if (failed_ || n > remaining()) {
            Fail();
            return;
        }
        std::memcpy(out, data_.data() + pos_, n);
        pos_ += n;
    }
    std::string_view Text(size_t n, size_t min, size_t max) {
        if (n < min || n > max) {
            Fail();
            return {};
        }
        Bytes b = Take(n);
        std::string_view s(reinterpret_cast<const char*>(b.data()), b.size());
        if (!failed_ && !text::IsValidUtf8(s)) {
            Fail();
            return {};
        }
        return s;
    }

    Bytes data_;
    size_t pos_ = 0;
    bool failed_ = false;
};

}  // namespace pendrix::protocol
