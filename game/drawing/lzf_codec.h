// The LZF codec of the picture text, on byte arrays. The format is liblzf's bare stream: no
// header and no length prefix, so the expansion has to find its output size by trying.
//
// The installed liblzf is built with a hash table of 2^16 entries (where 2^14 is usual). The
// table only steers which back-references the compressor finds; the stream format, and so what
// any peer decodes, is the same. The table is a local of each call, so calls on several threads
// do not share it. It is not cleared between calls, but a stale entry can only name a position
// the compressor then rejects, so identical input gives identical output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pendrix::lzf {

// An input under 2 bytes comes back unchanged.
std::vector<uint8_t> Compress(std::span<const uint8_t> input);

// An input under 2 bytes comes back unchanged. Otherwise the output buffer starts at twice the
// input and doubles while it is too small, up to maxOutput bytes; a stream that needs more, or
// that liblzf finds corrupt, gives nullopt with the reason in *error.
std::optional<std::vector<uint8_t>> Decompress(std::span<const uint8_t> input, size_t maxOutput,
                                               std::string* error = nullptr);

}  // namespace pendrix::lzf
