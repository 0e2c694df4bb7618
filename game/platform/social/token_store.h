// The access token on disk: one small JSON file in the profile folder that only its owner may
// read or write ("social-token"), written atomically.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pendrix::social {

inline constexpr const char* kTokenFile = "social-token";

struct StoredToken {
    std::string accessToken;
    // Seconds since the epoch after which the token is no longer valid; 0: no end was given.
    int64_t expiresAt = 0;
};

// A token fit to send: printable ASCII without blanks, at most 4096 characters.
bool IsTokenText(std::string_view text);

// The token kept for this app id, or nullopt (and *problem when the file exists but cannot be
// used: damaged, another app's, or readable by others, in which case it is removed).
std::optional<StoredToken> LoadToken(const std::filesystem::path& file, std::string_view appId,
                                     std::string* problem);
bool SaveToken(const std::filesystem::path& file, std::string_view appId, const StoredToken& token,
               std::string* error);
void RemoveToken(const std::filesystem::path& file);

}  // namespace pendrix::social
