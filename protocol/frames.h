// The frames of the relay protocol as C++ types, generated from frames.def: one struct per
// record and per frame kind, Encode() for each, and one strict Decode() for all.
//
// Decoded frames are views: their texts and payloads point into the input bytes, which must
// outlive the frame.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/limits.h"
#include "protocol/values.h"
#include "protocol/wire.h"

namespace pendrix::protocol {

enum class Direction : uint8_t { ToRelay, ToClient };

// Field macros are left undefined where an expansion does not use the fields.
enum class Kind : uint8_t {
#define PENDRIX_RECORD(Name, FIELDS)
#define PENDRIX_FRAME(Name, code, dir, FIELDS) Name = code,
#include "protocol/frames.def"
#undef PENDRIX_RECORD
#undef PENDRIX_FRAME
};

#define F_U8(n, lo, hi) uint8_t n = 0;
#define F_U16(n, lo, hi) uint16_t n = 0;
#define F_U32(n, lo, hi) uint32_t n = 0;
#define F_I32(n, lo, hi) int32_t n = 0;
#define F_F32(n) float n = 0;
#define F_BOOL(n) bool n = false;
#define F_STR(n, lo, hi) std::string_view n;
#define F_STRS(n, items, len) std::vector<std::string_view> n;
#define F_VALUES(n) Bytes n;
#define F_PROPS(n, max) Bytes n;
#define F_LIST(n, R, max) std::vector<R> n;
#define F_BLOB(n, max) Bytes n;
#define PENDRIX_RECORD(Name, FIELDS) \
    struct Name {                    \
        FIELDS                       \
    };
#define PENDRIX_FRAME(Name, code, dir, FIELDS)                  \
    struct Name {                                               \
        static constexpr Kind kKind = Kind::Name;               \
        static constexpr Direction kDirection = Direction::dir; \
        static constexpr std::string_view kName = #Name;        \
        FIELDS                                                  \
    };
#include "protocol/frames.def"
#undef PENDRIX_RECORD
#undef PENDRIX_FRAME

#define PENDRIX_RECORD(Name, FIELDS)
#define PENDRIX_FRAME(Name, code, dir, FIELDS) , Name
// Any frame; monostate when nothing was decoded.
using AnyFrame = std::variant<std::monostate
#include "protocol/frames.def"
                              >;
#undef PENDRIX_RECORD
#undef PENDRIX_FRAME

#define PENDRIX_RECORD(Name, FIELDS) void EncodeFields(Writer& w, const Name& f);
#define PENDRIX_FRAME(Name, code, dir, FIELDS) void EncodeFields(Writer& w, const Name& f);
#include "protocol/frames.def"

#include "protocol/frame_fields_end.inc"

// The bytes EncodeFields writes, so that an encoder can allocate once.
#define PENDRIX_RECORD(Name, FIELDS) size_t EncodedFieldsSize(const Name& f);
#define PENDRIX_FRAME(Name, code, dir, FIELDS) size_t EncodedFieldsSize(const Name& f);
#include "protocol/frames.def"

#include "protocol/frame_fields_end.inc"

// The bytes EncodeInto appends for the frame.
template <class F>
size_t EncodedSize(const F& frame) {
    return 1 + EncodedFieldsSize(frame);
}

// Writes the frame (kind byte and fields).
template <class F>
void EncodeInto(Writer& w, const F& frame) {
    w.U8(static_cast<uint8_t>(F::kKind));
    EncodeFields(w, frame);
}

// Appends the frame to `out`.
template <class F>
void EncodeInto(std::vector<uint8_t>& out, const F& frame) {
    Writer w(out);
    EncodeInto(w, frame);
}

template <class F>
std::vector<uint8_t> Encode(const F& frame) {
    std::vector<uint8_t> out;
    EncodeInto(out, frame);
    return out;
}

enum class DecodeError : uint8_t {
    None,
    Empty,
    UnknownKind,
    WrongDirection,  // a relay frame sent by a client, or the reverse
    Malformed,       // truncated, out of range, bad text or payload
    TrailingBytes,
};
std::string_view DecodeErrorText(DecodeError error);

// Decodes one frame that travels in direction `from`. On error `out` is monostate.
DecodeError Decode(Bytes data, Direction from, AnyFrame& out);

std::string_view KindName(uint8_t kind);

}  // namespace pendrix::protocol
