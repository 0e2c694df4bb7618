// How deep a JSON text nests, read before it is parsed, so that a hostile reply or request of a
// million brackets never reaches a recursive parser. Brackets inside strings do not count; the
// text need not be valid JSON.
#pragma once

#include <string_view>

namespace pendrix::text {

int JsonDepth(std::string_view json);

}  // namespace pendrix::text
