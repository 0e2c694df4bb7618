// The value the preference-store crash test writes: its generation, then a payload derived from
// it, so that a torn or mixed file cannot pass for a written generation.
#pragma once

#include <string>

namespace pendrix {

inline std::string PrefsCrashState(long generation) {
    std::string out = "gen=" + std::to_string(generation) + ";";
    out.append(48 * 1024, static_cast<char>('a' + generation % 26));
    return out;
}

}  // namespace pendrix
