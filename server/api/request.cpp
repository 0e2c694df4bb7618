/*
 * Turns a request body into checked values in two stages. The constructor tests size, nesting and
 * shape before it keeps a document; Text and Int then fetch members by key. Both stop early once a
 * fault is recorded, so a caller can read several members in a row and test ok() once afterwards.
 */
#include "request.h"

#include <charconv>

#include "text/json_depth.h"

namespace pendrix::api {

bool IsEmptyJsonObject(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t i = 0;
    auto skip = [&] {
        while (i < text.size() && blank(text[i]))
            ++i;
    };
    skip();
    // The end test comes first, so text[i] is never read past the end; the same condition steps
    // over the brace.
    if (i == text.size() || text[i++] != '{') return false;
    skip();
    if (i == text.size() || text[i++] != '}') return false;
    skip();
    return i == text.size();
}

RequestReader::RequestReader(std::string_view body) {
    if (body.size() > kMaxBodyBytes) {
        Fail("body larger than 4096 bytes");
        return;
    }
    // Depth is measured on the raw text, so deeply nested input never reaches the parser.
    if (text::JsonDepth(body) > kMaxDepth) {
        Fail("body nested too deeply");
        return;
    }
    doc_ = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (doc_.is_discarded()) {
        Fail("body is not JSON");
    } else if (!doc_.is_object()) {
        Fail("body is not a JSON object");
    }
}

std::string RequestReader::Text(const char* key, std::size_t maxBytes, bool optional) {
    if (!ok()) return {};
    auto it = doc_.find(key);
    // An absent optional member leaves ok() true and reads the same as "".
    if (it == doc_.end()) {
        if (!optional) Fail(std::string("missing \"") + key + "\"");
        return {};
    }
    if (!it->is_string()) {
        Fail(std::string("\"") + key + "\" is not a string");
        return {};
    }
    const auto& s = it->get_ref<const std::string&>();
    if (s.size() > maxBytes) {
        Fail(std::string("\"") + key + "\" is too long");
        return {};
    }
    return s;
}

std::int32_t RequestReader::Int(const char* key, std::int32_t min, std::int32_t max) {
    // 11 bytes hold "-2147483648", the longest 32-bit decimal without padding.
    std::string text = Text(key, 11);
    if (!ok()) return 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars accepts a leading '-' and nothing else: no '+', blanks or hex.
    std::int32_t value = 0;
    auto [stop, ec] = std::from_chars(begin, end, value);
    // "12a" fails because parsing stops at the 'a'; "99999999999" fails through ec.
    if (text.empty() || ec != std::errc() || stop != end) {
        Fail(std::string("\"") + key + "\" is not a 32-bit decimal integer");
        return 0;
    }
    if (value < min || value > max) {
        Fail(std::string("\"") + key + "\" is out of range");
        return 0;
    }
    return value;
}

}  // namespace pendrix::api
