/*
 * Scans the text once, counting open brackets outside strings and keeping the highest count,
 * without recursion however deep the text nests.
 */
#include "text/json_depth.h"

#include <algorithm>

namespace pendrix::text {

int JsonDepth(std::string_view json) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : json) {
        if (inString) {
            if (escaped) {
                // The character after a backslash is passed over whatever it is, so an escaped
                // quote does not end the string.
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

}  // namespace pendrix::text
