/*
 * Reads a row's columns as text or integers, with an index past the last column throwing from
 * at().
 */
#include "sql.h"

#include <charconv>

namespace pendrix::api {

const std::string& SqlRow::Text(std::size_t i) const {
    static const std::string empty;
    const auto& c = columns.at(i);
    return c ? *c : empty;
}

std::int64_t SqlRow::Int(std::size_t i) const {
    const std::string& t = Text(i);
    std::int64_t v = 0;
    // NULL arrives as empty text, which does not parse, so it throws as well.
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size()) {
        throw SqlError("column " + std::to_string(i) + " is not an integer", false);
    }
    return v;
}

}  // namespace pendrix::api
