#pragma once
// Strict reading of a request body: a JSON object of at most kMaxBodyBytes,
// nested at most kMaxDepth deep, whose values the calls read as JSON strings.
// The first problem sticks: later reads return empty values and error()
// names the first fault, which becomes the 400 reply and its log line.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace pendrix::api {

inline constexpr std::size_t kMaxBodyBytes = 4096;
inline constexpr int kMaxDepth = 4;

class RequestReader {
  public:
    explicit RequestReader(std::string_view body);

    // A string member of at most maxBytes bytes; required unless `optional`.
    std::string Text(const char* key, std::size_t maxBytes, bool optional = false);
    // A string member holding a plain decimal integer ("-"? digits) that fits
    // in 32 bits and lies in [min, max].
    std::int32_t Int(const char* key, std::int32_t min, std::int32_t max);

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

  private:
    void Fail(std::string why) {
        if (error_.empty()) error_ = std::move(why);
    }

    nlohmann::json doc_;
    std::string error_;
};

// "{}" with blanks around and between only: what the game sends to calls without
// arguments, accepted without building a document.
bool IsEmptyJsonObject(std::string_view text);

}  // namespace pendrix::api
