/*
 * Compresses and expands byte vectors with liblzf, which writes into a buffer of given size and
 * returns 0 when the result does not fit. Both directions start with twice the input size and
 * enlarge the buffer until the result fits or a limit is reached. Inputs shorter than two bytes
 * are copied unchanged both ways.
 */
#include "drawing/lzf_codec.h"

#include <lzf.h>

#include <cerrno>
#include <limits>

namespace pendrix::lzf {

namespace {

// liblzf counts in unsigned int.
constexpr size_t kMaxLzfSize = std::numeric_limits<unsigned int>::max();

void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

}  // namespace

std::vector<uint8_t> Compress(std::span<const uint8_t> input) {
    if (input.size() < 2) return {input.begin(), input.end()};
    // Keeps the doubled capacity within unsigned int. An empty result for a non-empty input means
    // failure.
    if (input.size() > kMaxLzfSize / 2) return {};
    // LZF grows incompressible data by one byte in 32, so twice the input always fits; the
    // loop is the wrapping's rule for a codec that says "does not fit".
    size_t capacity = input.size() * 2;
    std::vector<uint8_t> out;
    while (true) {
        out.assign(capacity, 0);
        unsigned int produced = lzf_compress(input.data(), static_cast<unsigned int>(input.size()),
                                             out.data(), static_cast<unsigned int>(out.size()));
        if (produced > 0) {
            out.resize(produced);
            out.shrink_to_fit();
            return out;
        }
        if (capacity > kMaxLzfSize / 2) return {};
        capacity *= 2;
    }
}

std::optional<std::vector<uint8_t>> Decompress(std::span<const uint8_t> input, size_t maxOutput,
                                               std::string* error) {
    if (input.size() < 2) return std::vector<uint8_t>(input.begin(), input.end());
    if (maxOutput > kMaxLzfSize) maxOutput = kMaxLzfSize;
    if (input.size() > kMaxLzfSize) {
        SetError(error, "LZF stream too long");
        return std::nullopt;
    }
    size_t capacity = input.size() * 2;
    if (capacity > maxOutput) capacity = maxOutput;
    std::vector<uint8_t> out;
    while (true) {
        out.assign(capacity, 0);
        // Cleared so that an E2BIG left by an earlier call is not taken for this one's.
        errno = 0;
        unsigned int produced =
            lzf_decompress(input.data(), static_cast<unsigned int>(input.size()), out.data(),
                           static_cast<unsigned int>(out.size()));
        if (produced > 0) {
            out.resize(produced);
            out.shrink_to_fit();
            return out;
        }
        // E2BIG alone means that a larger buffer may help.
        if (errno != E2BIG) {
            SetError(error, "corrupt LZF stream");
            return std::nullopt;
        }
        if (capacity >= maxOutput) {
            SetError(error, "LZF stream expands beyond " + std::to_string(maxOutput) + " bytes");
            return std::nullopt;
        }
        // Doubles without overflow and ends exactly at the limit: 10 input bytes with maxOutput
        // 100 try 20, 40, 80, then 100.
        capacity = capacity > maxOutput / 2 ? maxOutput : capacity * 2;
    }
}

}  // namespace pendrix::lzf
