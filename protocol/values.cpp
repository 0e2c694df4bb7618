/*
 * Turns typed values, payloads and property tables into bytes and back. The payload and property
 * encoders first add up the exact size with ValueSize, allocate once, and then write through a
 * Writer bound to that buffer. For input, SkipValue and ReadValue parse the same layout, one only
 * moving the reader and the other building a Value. The functions that take a property table apart
 * all go through WalkProperties, which keeps the limits and the unique keys. A parse error is
 * recorded in the Reader and tested after the read.
 */
#include "protocol/values.h"

#include <algorithm>

#include "protocol/limits.h"

namespace pendrix::protocol {

namespace {

// A string inside a value may be as long as a whole message (the picture text).
constexpr size_t kMaxValueString = kMaxMessageBytes;

// The bytes WriteValue writes for the value. The encoders size their buffer with it and write
// into it: appending byte by byte to a vector that starts empty made g++ 12 at -O3 report a
// false overflow of its first allocation.
size_t ValueSize(const Value& value) {
    return std::visit(
        [](const auto& v) -> size_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                return 1 + 1;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return 1 + 4 + v.size();
            } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                // Two bytes of count, then a four-byte length before each string: {"a", "bc"}
                // takes 1 + 2 + 5 + 6 = 14 bytes.
                size_t n = 1 + 2;
                for (const auto& s : v)
                    n += 4 + s.size();
                return n;
            } else {
                return 1 + 4;
            }
        },
        value);
}

}  // namespace

// Each branch must write exactly the bytes ValueSize counts for that type, because EncodePayload
// and EncodeProperties hand the Writer a buffer of just that size. A new value type needs a change
// in both places.
void WriteValue(Writer& w, const Value& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, int32_t>) {
                w.U8(static_cast<uint8_t>(ValueTag::Int));
                w.I32(v);
            } else if constexpr (std::is_same_v<T, float>) {
                w.U8(static_cast<uint8_t>(ValueTag::Float));
                w.F32(v);
            } else if constexpr (std::is_same_v<T, bool>) {
                w.U8(static_cast<uint8_t>(ValueTag::Bool));
                w.Bool(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                w.U8(static_cast<uint8_t>(ValueTag::String));
                w.Str32(v);
            } else {
                w.U8(static_cast<uint8_t>(ValueTag::StringArray));
                w.U16(static_cast<uint16_t>(v.size()));
                for (const auto& s : v)
                    w.Str32(s);
            }
        },
        value);
}

// Has to accept the same bytes as ReadValue, with the same tags and limits: the relay validates
// with this one, and DecodeProperties reads values that were first walked with it.
bool SkipValue(Reader& r) {
    switch (static_cast<ValueTag>(r.U8())) {
        case ValueTag::Int:
        case ValueTag::Float:
            r.Take(4);
            break;
        case ValueTag::Bool:
            r.Bool();
            break;
        case ValueTag::String:
            r.Str32(0, kMaxValueString);
            break;
        case ValueTag::StringArray: {
            uint16_t n = r.U16();
            // Failing before the loop makes its r.ok() test false at once, so an oversized count
            // costs no iterations.
            if (n > kMaxStringArrayItems) r.Fail();
            for (uint16_t i = 0; i < n && r.ok(); ++i)
                r.Str32(0, kMaxValueString);
            break;
        }
        default:
            r.Fail();
    }
    return r.ok();
}

std::optional<Value> ReadValue(Reader& r) {
    Value out;
    switch (static_cast<ValueTag>(r.U8())) {
        case ValueTag::Int:
            out = r.I32();
            break;
        case ValueTag::Float:
            out = r.F32();
            break;
        case ValueTag::Bool:
            out = r.Bool();
            break;
        case ValueTag::String:
            // The copy gives the Value its own text, so it doesn't depend on the input bytes
            // staying alive.
            out = std::string(r.Str32(0, kMaxValueString));
            break;
        case ValueTag::StringArray: {
            uint16_t n = r.U16();
            if (n > kMaxStringArrayItems) r.Fail();
            std::vector<std::string> items;
            for (uint16_t i = 0; i < n && r.ok(); ++i)
                items.emplace_back(r.Str32(0, kMaxValueString));
            out = std::move(items);
            break;
        }
        default:
            r.Fail();
    }
    // One test covers every case above; whatever a failed read left in out is dropped.
    if (!r.ok()) return std::nullopt;
    return out;
}

// For the values 7 and true the size is 1 + 5 + 2 = 8 bytes: the count, a tagged int and a tagged
// bool.
std::vector<uint8_t> EncodePayload(const Values& values) {
    size_t n = 1;
    for (const auto& v : values)
        n += ValueSize(v);
    std::vector<uint8_t> out(n);
    Writer w(out.data(), out.size());
    w.U8(static_cast<uint8_t>(values.size()));
    for (const auto& v : values)
        WriteValue(w, v);
    return out;
}

bool ValidatePayload(Bytes payload) {
    Reader r(payload);
    uint8_t n = r.U8();
    if (n > kMaxValuesPerPayload) return false;
    // SkipValue's result can be ignored, since a failure stays in the reader, where the loop
    // condition and done() see it.
    for (uint8_t i = 0; i < n && r.ok(); ++i)
        SkipValue(r);
    return r.done();
}

std::optional<Values> DecodePayload(Bytes payload) {
    Reader r(payload);
    uint8_t n = r.U8();
    if (n > kMaxValuesPerPayload) return std::nullopt;
    Values out;
    // The count has passed the limit check by now, so this reserves at most kMaxValuesPerPayload
    // entries.
    out.reserve(n);
    for (uint8_t i = 0; i < n; ++i) {
        auto v = ReadValue(r);
        if (!v) return std::nullopt;
        out.push_back(std::move(*v));
    }
    if (!r.done()) return std::nullopt;
    return out;
}

std::vector<uint8_t> EncodeProperties(const Properties& properties) {
    size_t n = 1;
    // The 2 is the key's length field: a table of just "Lang" = "EN" takes 1 + (2 + 4) + (1 + 4 +
    // 2) = 14 bytes.
    for (const auto& [key, value] : properties)
        n += 2 + key.size() + ValueSize(value);
    std::vector<uint8_t> out(n);
    Writer w(out.data(), out.size());
    w.U8(static_cast<uint8_t>(properties.size()));
    for (const auto& [key, value] : properties) {
        w.Str16(key);
        WriteValue(w, value);
    }
    return out;
}

namespace {

// Walks a table; each entry goes to `entry` (key, value bytes). False when malformed.
template <class Fn>
bool WalkProperties(Bytes table, Fn&& entry) {
    if (table.empty()) return true;  // no table at all: no properties
    Reader r(table);
    uint8_t n = r.U8();
    if (n > kMaxProperties) return false;
    std::vector<std::string_view> seen;
    for (uint8_t i = 0; i < n && r.ok(); ++i) {
        std::string_view key = r.Str16(1, kMaxPropertyKeyBytes);
        size_t start = r.position();
        // A key that could not be read ends the walk here too, because SkipValue returns the
        // reader's state.
        if (!SkipValue(r)) return false;
        size_t size = r.position() - start;
        // The limit counts the tag and length bytes as well, so the longest text a property can
        // hold is 256 - 5 = 251 bytes.
        if (size > kMaxPropertyValueBytes) return false;
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) return false;
        seen.push_back(key);
        // Entries are handed over during the walk, so a callback may have run several times before
        // a later entry turns out malformed. Callers must discard what they collected when the
        // result is false.
        entry(key, table.subspan(start, size));
    }
    return r.done();
}

}  // namespace

bool ValidateProperties(Bytes table) {
    return WalkProperties(table, [](std::string_view, Bytes) {});
}

// The keys and values are views into the table, which must outlive the result. A malformed table
// gives an empty list, just as a table without properties does.
std::vector<PropertyView> SplitProperties(Bytes table) {
    std::vector<PropertyView> out;
    if (!WalkProperties(table, [&](std::string_view k, Bytes v) { out.push_back({k, v}); }))
        out.clear();
    return out;
}

std::vector<uint8_t> JoinProperties(const std::vector<PropertyView>& entries) {
    std::vector<uint8_t> out;
    Writer w(out);
    w.U8(static_cast<uint8_t>(entries.size()));
    for (const auto& e : entries) {
        w.Str16(e.key);
        // The value bytes already hold their tag and lengths, so they go in unchanged after the
        // key.
        w.Raw(e.value.data(), e.value.size());
    }
    return out;
}

std::optional<Properties> DecodeProperties(Bytes table) {
    Properties out;
    bool ok = WalkProperties(table, [&](std::string_view key, Bytes value) {
        // The walk has already stepped over exactly these bytes as one value, so a fresh reader on
        // the slice starts at its tag.
        Reader r(value);
        auto v = ReadValue(r);
        if (v) out.emplace_back(std::string(key), std::move(*v));
    });
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace pendrix::protocol
