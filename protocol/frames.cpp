/*
 * Turns the frame list in frames.def into working code by expanding it under changing macro sets:
 * a field writer, a size counter, a field reader, and two switches over the kind byte. Decode
 * reads that byte and picks a type, DecodeAs checks the direction and fills the variant, and
 * DecodeFields walks the fields in the listed order. Field steps report problems by failing the
 * shared Reader, whose state is looked at when the fields are done. Writer, counter and reader
 * have to agree on each field's width, so a change to one macro needs the same change in the other
 * two sets.
 */
#include "protocol/frames.h"

namespace pendrix::protocol {

namespace {

// Widened so that a check against a type's own limits does not warn.
template <class T>
bool InRange(T v, long long lo, long long hi) {
    // The integer fields passed here are at most 32 bits wide, signed or unsigned, so widening
    // keeps their value. Both limits count as valid.
    auto x = static_cast<long long>(v);
    return x >= lo && x <= hi;
}

// Declared without a body so that F_LIST can call it for a record. The specialization for a record
// has to come before that call, so in frames.def a record stands ahead of whatever lists it.
template <class R>
bool DecodeFields(Reader& r, R& f);

}  // namespace

// The writing side ignores lo, hi and max: an out-of-range value goes out as it is, and the
// decoder refuses it.
#define F_U8(n, lo, hi) w.U8(f.n);
#define F_U16(n, lo, hi) w.U16(f.n);
#define F_U32(n, lo, hi) w.U32(f.n);
#define F_I32(n, lo, hi) w.I32(f.n);
#define F_F32(n) w.F32(f.n);
#define F_BOOL(n) w.Bool(f.n);
#define F_STR(n, lo, hi) w.Str16(f.n);
// The count is narrowed to 16 bits, so a caller must keep the list within 65,535 entries. The same
// holds for the other 16-bit counts and lengths below.
#define F_STRS(n, items, len)                 \
    w.U16(static_cast<uint16_t>(f.n.size())); \
    for (const auto& s : f.n)                 \
        w.Str16(s);
// The bytes are an already encoded payload and are copied unchanged. The length takes 32 bits
// because a picture text can run to millions of bytes.
#define F_VALUES(n)                           \
    w.U32(static_cast<uint32_t>(f.n.size())); \
    w.Raw(f.n.data(), f.n.size());
#define F_PROPS(n, max)                       \
    w.U16(static_cast<uint16_t>(f.n.size())); \
    w.Raw(f.n.data(), f.n.size());
#define F_LIST(n, R, max)                     \
    w.U16(static_cast<uint16_t>(f.n.size())); \
    for (const auto& item : f.n)              \
        EncodeFields(w, item);
#define F_BLOB(n, max)                        \
    w.U16(static_cast<uint16_t>(f.n.size())); \
    w.Raw(f.n.data(), f.n.size());
#define PENDRIX_RECORD(Name, FIELDS)              \
    void EncodeFields(Writer& w, const Name& f) { \
        FIELDS                                    \
    }
#define PENDRIX_FRAME(Name, code, dir, FIELDS)                                      \
    void EncodeFields([[maybe_unused]] Writer& w, [[maybe_unused]] const Name& f) { \
        FIELDS                                                                      \
    }
#include "protocol/frames.def"

#include "protocol/frame_fields_end.inc"

#define F_U8(n, lo, hi) size += 1;
#define F_U16(n, lo, hi) size += 2;
#define F_U32(n, lo, hi) size += 4;
#define F_I32(n, lo, hi) size += 4;
#define F_F32(n) size += 4;
#define F_BOOL(n) size += 1;
#define F_STR(n, lo, hi) size += 2 + f.n.size();
// For {"Lang", "Score"} this adds 2 for the count, 2 + 4 and 2 + 5, so 15 bytes.
#define F_STRS(n, items, len) \
    size += 2;                \
    for (const auto& s : f.n) \
        size += 2 + s.size();
#define F_VALUES(n) size += 4 + f.n.size();
#define F_PROPS(n, max) size += 2 + f.n.size();
#define F_LIST(n, R, max)        \
    size += 2;                   \
    for (const auto& item : f.n) \
        size += EncodedFieldsSize(item);
#define F_BLOB(n, max) size += 2 + f.n.size();
#define PENDRIX_RECORD(Name, FIELDS)                           \
    size_t EncodedFieldsSize([[maybe_unused]] const Name& f) { \
        size_t size = 0;                                       \
        FIELDS return size;                                    \
    }
#define PENDRIX_FRAME(Name, code, dir, FIELDS)                 \
    size_t EncodedFieldsSize([[maybe_unused]] const Name& f) { \
        size_t size = 0;                                       \
        FIELDS return size;                                    \
    }
#include "protocol/frames.def"

#include "protocol/frame_fields_end.inc"

namespace {

// A failed range check does not return; the following field steps still run, and the failure shows
// up in r.ok() at the end.
#define F_U8(n, lo, hi) \
    f.n = r.U8();       \
    if (!InRange(f.n, lo, hi)) r.Fail();
#define F_U16(n, lo, hi) \
    f.n = r.U16();       \
    if (!InRange(f.n, lo, hi)) r.Fail();
#define F_U32(n, lo, hi) \
    f.n = r.U32();       \
    if (!InRange(f.n, lo, hi)) r.Fail();
#define F_I32(n, lo, hi) \
    f.n = r.I32();       \
    if (!InRange(f.n, lo, hi)) r.Fail();
#define F_F32(n) f.n = r.F32();
#define F_BOOL(n) f.n = r.Bool();
#define F_STR(n, lo, hi) f.n = r.Str16(lo, hi);
// An excessive count fails the reader before the loop, so a tiny input that claims 65,535 items
// adds none. Running out of input ends the loop in the same way.
#define F_STRS(n, items, len)                          \
    {                                                  \
        uint16_t count = r.U16();                      \
        if (count > (items)) r.Fail();                 \
        for (uint16_t i = 0; i < count && r.ok(); ++i) \
            f.n.push_back(r.Str16(0, len));            \
    }
// The view is validated only if the reader could supply all its bytes. It stays a view into the
// input; nothing is copied.
#define F_VALUES(n)        \
    f.n = r.Take(r.U32()); \
    if (r.ok() && !ValidatePayload(f.n)) r.Fail();
#define F_PROPS(n, max)    \
    f.n = r.Take(r.U16()); \
    if (r.ok() && (f.n.size() > (max) || !ValidateProperties(f.n))) r.Fail();
#define F_BLOB(n, max)     \
    f.n = r.Take(r.U16()); \
    if (r.ok() && f.n.size() > (max)) r.Fail();
// The result of DecodeFields can be ignored because a bad item fails the shared reader, which
// stops the loop.
#define F_LIST(n, R, max)                                \
    {                                                    \
        uint16_t count = r.U16();                        \
        if (count > (max)) r.Fail();                     \
        for (uint16_t i = 0; i < count && r.ok(); ++i) { \
            R item;                                      \
            DecodeFields(r, item);                       \
            f.n.push_back(item);                         \
        }                                                \
    }
#define PENDRIX_RECORD(Name, FIELDS)        \
    template <>                             \
    bool DecodeFields(Reader& r, Name& f) { \
        FIELDS return r.ok();               \
    }
#define PENDRIX_FRAME(Name, code, dir, FIELDS)                                \
    template <>                                                               \
    bool DecodeFields([[maybe_unused]] Reader& r, [[maybe_unused]] Name& f) { \
        FIELDS return r.ok();                                                 \
    }
#include "protocol/frames.def"

#include "protocol/frame_fields_end.inc"

// Checks the direction before reading any field, so a frame from the wrong side is reported as
// such even if its body is damaged too.
template <class F>
DecodeError DecodeAs(Reader& r, Direction from, AnyFrame& out) {
    if (F::kDirection != from) return DecodeError::WrongDirection;
    // The reference points into `out`, so it is dead once `out` is reset on the error paths below.
    F& f = out.emplace<F>();
    if (!DecodeFields(r, f)) {
        out = std::monostate{};
        return DecodeError::Malformed;
    }
    // Reached only with valid fields, so TrailingBytes means a complete frame with something after
    // it.
    if (r.remaining() != 0) {
        out = std::monostate{};
        return DecodeError::TrailingBytes;
    }
    return DecodeError::None;
}

}  // namespace

std::string_view DecodeErrorText(DecodeError error) {
    switch (error) {
        case DecodeError::None:
            return "ok";
        case DecodeError::Empty:
            return "empty frame";
        case DecodeError::UnknownKind:
            return "unknown frame kind";
        case DecodeError::WrongDirection:
            return "frame kind not accepted from this side";
        case DecodeError::Malformed:
            return "malformed frame";
        case DecodeError::TrailingBytes:
            return "trailing bytes after frame";
    }
    return "?";
}

DecodeError Decode(Bytes data, Direction from, AnyFrame& out) {
    // Cleared first, so that an empty input or unknown kind does not leave an earlier frame in
    // `out`.
    out = std::monostate{};
    if (data.empty()) return DecodeError::Empty;
    Reader r(data);
    uint8_t kind = r.U8();
    // Kind has a fixed underlying type, so casting an unlisted byte is well defined; it matches no
    // case and ends in UnknownKind. Two frames sharing a code would not compile here.
    switch (static_cast<Kind>(kind)) {
#define PENDRIX_RECORD(Name, FIELDS)
#define PENDRIX_FRAME(Name, code, dir, FIELDS) \
    case Kind::Name:                           \
        return DecodeAs<Name>(r, from, out);
#include "protocol/frames.def"
#undef PENDRIX_RECORD
#undef PENDRIX_FRAME
    }
    return DecodeError::UnknownKind;
}

// Takes the raw byte, so a kind that Decode does not know can be passed as well and gives
// "unknown".
std::string_view KindName(uint8_t kind) {
    switch (static_cast<Kind>(kind)) {
#define PENDRIX_RECORD(Name, FIELDS)
#define PENDRIX_FRAME(Name, code, dir, FIELDS) \
    case Kind::Name:                           \
        return #Name;
#include "protocol/frames.def"
#undef PENDRIX_RECORD
#undef PENDRIX_FRAME
    }
    return "unknown";
}

}  // namespace pendrix::protocol
