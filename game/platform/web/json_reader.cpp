// The JSON reader over nlohmann-json: documents are parsed whole (the HTTP client has already
// bounded their size), nesting is bounded before parsing, and values are converted into the
// bound fields one by one.

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/http.h"
#include "text/json_depth.h"

namespace pendrix {
namespace {

using Json = nlohmann::ordered_json;

// A depth of exactly 32 is still parsed; 33 is refused.
constexpr int kMaxDepth = 32;

void SetError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

// The library reports bad text by throwing. The catch turns that into nullopt and a message, just
// as the depth check does, so callers need only test the optional.
std::optional<Json> Parse(std::string_view text, std::string* error) {
    if (text::JsonDepth(text) > kMaxDepth) {
        SetError(error, "JSON nested too deeply");
        return std::nullopt;
    }
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        SetError(error, std::string("not JSON: ") + e.what());
        return std::nullopt;
    }
}

// Folds ASCII letters by hand, independent of the locale: "UserName" equals "username". Other
// bytes must match exactly, so "É" and "é" differ.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Takes a JSON number, or a string that is a number from its first to its last character: "12.5"
// gives 12.5, while " 12", "+12" and "" give nullopt.
std::optional<double> NumberOf(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (!v.is_string()) return std::nullopt;
    const std::string& s = v.get_ref<const std::string&>();
    if (s.empty() || s.size() > 64) return std::nullopt;
    double d = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    // from_chars stops without an error at the first character it cannot use, so the end check is
    // what refuses "12px". It also reads "inf" and "nan", which isfinite refuses.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

// The target is written only once the value has been accepted, so a false return leaves this field
// as it was. The cast relies on the kind naming the target's real type: std::string, std::int32_t
// or float.
bool Store(const JsonFields::Binding& b, const Json& v, std::string* error) {
    switch (b.kind) {
        case JsonFields::Kind::Text: {
            auto& out = *static_cast<std::string*>(b.target);
            if (v.is_string()) {
                out = v.get<std::string>();
            } else if (v.is_number() || v.is_boolean()) {
                // The value's JSON spelling becomes the text: 42 is stored as "42", true as
                // "true".
                out = v.dump();
            } else {
                SetError(error, std::string(b.key) + " is not text");
                return false;
            }
            return true;
        }
        case JsonFields::Kind::Int: {
            bool fits = false;
            std::int64_t n = 0;
            // Unsigned values come first because is_number_integer is true for them as well. Read
            // as a signed 64-bit value, 18446744073709551615 would turn into -1 and pass the range
            // check below.
            if (v.is_number_unsigned()) {
                fits = v.get<std::uint64_t>() <= INT32_MAX;
                if (fits) n = static_cast<std::int64_t>(v.get<std::uint64_t>());
            } else if (v.is_number_integer()) {
                n = v.get<std::int64_t>();
                fits = n >= INT32_MIN && n <= INT32_MAX;
            } else if (std::optional<double> d = NumberOf(v)) {
                // Fractional numbers and numeric strings arrive here: 3.0 and "3" store 3, 3.5 is
                // refused. The range is checked before the cast, since converting a double that
                // does not fit the integer type is undefined.
                fits = *d == std::floor(*d) && *d >= INT32_MIN && *d <= INT32_MAX;
                if (fits) n = static_cast<std::int64_t>(*d);
            }
            if (!fits) {
                SetError(error, std::string(b.key) + " is not a 32-bit integer");
                return false;
            }
            *static_cast<std::int32_t*>(b.target) = static_cast<std::int32_t>(n);
            return true;
        }
        case JsonFields::Kind::Float: {
            std::optional<double> d = NumberOf(v);
            if (!d) {
                SetError(error, std::string(b.key) + " is not a number");
                return false;
            }
            *static_cast<float*>(b.target) = static_cast<float>(*d);
            return true;
        }
    }
    return false;
}

// A key without a binding is skipped, and a binding without a key keeps its target's value;
// neither is an error. The first value that does not fit ends the work, with the fields before it
// already written.
bool Fill(const Json& object, JsonFields& fields, std::string* error) {
    if (!object.is_object()) {
        SetError(error, "not a JSON object");
        return false;
    }
    const auto& bindings = fields.bindings();
    std::vector<bool> filled(bindings.size(), false);
    // In document order; of two keys that differ only in letter case the first counts.
    for (const auto& [key, value] : object.items()) {
        for (std::size_t i = 0; i < bindings.size(); ++i) {
            if (filled[i] || !EqualNoCase(key, bindings[i].key)) continue;
            // Marked before the null test, so a null uses up the binding without touching the
            // target: {"Name": null, "name": "x"} leaves the field as it was.
            filled[i] = true;
            if (!value.is_null() && !Store(bindings[i], value, error)) return false;
            break;
        }
    }
    return true;
}

}  // namespace

namespace json_detail {

bool ReadObject(std::string_view text, JsonFields& fields, std::string* error) {
    std::optional<Json> doc = Parse(text, error);
    return doc && Fill(*doc, fields, error);
}

// For each element, bind attaches fresh fields to the caller's targets, Fill writes them, and done
// lets the caller take the result. When the third element fails, done has already run for the
// first two, so a caller that wants all or nothing must drop them itself. An empty list succeeds
// without calling either.
bool ReadList(std::string_view text, const std::function<void(JsonFields&)>& bind,
              const std::function<void()>& done, std::string* error) {
    std::optional<Json> doc = Parse(text, error);
    if (!doc) return false;
    if (!doc->is_array()) {
        SetError(error, "not a JSON list");
        return false;
    }
    for (const Json& element : *doc) {
        JsonFields fields;
        bind(fields);
        if (!Fill(element, fields, error)) return false;
        done();
    }
    return true;
}

}  // namespace json_detail

// Returns only the inside of a JSON string; the caller adds the surrounding quotes. Bytes from
// 0x20 up, UTF-8 sequences included, pass through unchecked except for the quote and the
// backslash.
std::string JsonEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += kHex[(c >> 4) & 0xF];
                    out += kHex[c & 0xF];
                } else {
                    out += c;
                }
        }
    }
    return out;
}

}  // namespace pendrix
