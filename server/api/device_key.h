#pragma once
// Device identifiers are secrets: whoever knows one can act as that player.
// The service stores only HMAC-SHA256(server secret, identifier), so a copy
// of the database does not give the identifiers away, and the secret lives
// outside the database.

#include <filesystem>
#include <string>
#include <string_view>

namespace pendrix::api {

inline constexpr std::size_t kMinDeviceIdBytes = 16;
inline constexpr std::size_t kMaxDeviceIdBytes = 128;
inline constexpr std::size_t kMinSecretBytes = 32;

// Printable ASCII without blanks, 16 to 128 bytes.
bool IsAcceptableDeviceId(std::string_view id);

class DeviceKeyer {
  public:
    explicit DeviceKeyer(std::string secret) : secret_(std::move(secret)) {}
    // 64 lower-case hex digits.
    std::string Key(std::string_view deviceId) const;

  private:
    std::string secret_;
};

// Reads the secret (at least 32 bytes; surrounding white space is dropped).
// With create set and no file there, writes a fresh random one (mode 0600).
// Returns an empty string and sets *error on failure.
std::string LoadSecret(const std::filesystem::path& file, bool create, std::string* error);

}  // namespace pendrix::api
