// Typed values: what remote call arguments, stream values and room properties carry.
//
// Byte layout of one value: a tag byte, then
//   1 int    4 bytes, two's complement
//   2 float  4 bytes, IEEE 754 single
//   3 bool   1 byte, 0 or 1
//   4 string u32 length, UTF-8 bytes
//   5 string array  u16 count (<= kMaxStringArrayItems), then count strings as above
// A payload is a u8 count (<= kMaxValuesPerPayload) followed by that many values. Properties
// are a u8 count (<= kMaxProperties) of (u16-length key, one value), keys unique; an empty
// table (no bytes at all) holds no properties.
//
// The relay only validates payloads and forwards their bytes as they came; the clients decode.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "protocol/wire.h"

namespace pendrix::protocol {

using Value = std::variant<int32_t, float, bool, std::string, std::vector<std::string>>;
using Values = std::vector<Value>;
using Property = std::pair<std::string, Value>;
using Properties = std::vector<Property>;

enum class ValueTag : uint8_t { Int = 1, Float = 2, Bool = 3, String = 4, StringArray = 5 };

void WriteValue(Writer& w, const Value& value);
// Validates one value and moves past it; false (and the reader failed) when malformed.
bool SkipValue(Reader& r);
std::optional<Value> ReadValue(Reader& r);

std::vector<uint8_t> EncodePayload(const Values& values);
bool ValidatePayload(Bytes payload);
std::optional<Values> DecodePayload(Bytes payload);

// One property as it sits in an encoded table: the key and the bytes of its value.
struct PropertyView {
    std::string_view key;
    Bytes value;
};
std::vector<uint8_t> EncodeProperties(const Properties& properties);
bool ValidateProperties(Bytes table);
// The entries of a validated table, in order.
std::vector<PropertyView> SplitProperties(Bytes table);
// A table of the given entries (their value bytes copied as they are).
std::vector<uint8_t> JoinProperties(const std::vector<PropertyView>& entries);
std::optional<Properties> DecodeProperties(Bytes table);

}  // namespace pendrix::protocol
