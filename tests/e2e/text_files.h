// What the end-to-end tests read back from the files their child processes write: logs,
// stderr, results.
#pragma once

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>

namespace pendrix::e2e {

// The whole file; empty when it cannot be read (a process that has not written it yet).
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// How often `what` stands in `text`, overlapping occurrences counted.
inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace pendrix::e2e
