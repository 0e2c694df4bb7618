/*
 * Checks, loads, saves and removes one access token kept as a JSON file. LoadToken tests the
 * permission bits, then the JSON fields, the app id and last the token's characters, and only the
 * first of these tests deletes the file. SaveToken writes the three keys that LoadToken reads, so
 * a key renamed in one must be renamed in the other.
 */
#include "platform/social/token_store.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "platform/runtime/atomic_file.h"

namespace pendrix::social {

bool IsTokenText(std::string_view text) {
    if (text.empty() || text.size() > 4096) return false;
    // A byte of 128 or more fails too: where char is signed it is negative and below the blank,
    // otherwise it is above '~'.
    for (char c : text)
        if (c <= ' ' || c > '~') return false;
    return true;
}

std::optional<StoredToken> LoadToken(const std::filesystem::path& file, std::string_view appId,
                                     std::string* problem) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    // A token others could read may have been copied: it is no longer trusted.
    if ((info.st_mode & 077) != 0) {
        // Mode 0640 gives 0640 & 077 = 040 and ends here; 0600 gives 0 and passes.
        RemoveToken(file);
        if (problem) *problem = "the token file could be read by others and was removed";
        return std::nullopt;
    }
    auto text = ReadSmallFile(file, 16384);
    if (!text) {
        if (problem) *problem = "the token file cannot be read";
        return std::nullopt;
    }
    // With exceptions off, malformed text yields a discarded value, which is_object() below turns
    // down.
    auto tree = nlohmann::json::parse(*text, nullptr, false);
    if (!tree.is_object() || !tree.contains("access_token") || !tree["access_token"].is_string() ||
        !tree.contains("app_id") || !tree["app_id"].is_string()) {
        if (problem) *problem = "the token file is damaged";
        return std::nullopt;
    }
    if (tree["app_id"].get<std::string>() != appId) {
        if (problem) *problem = "the token file belongs to another app id";
        return std::nullopt;
    }
    StoredToken token;
    token.accessToken = tree["access_token"].get<std::string>();
    // A missing or non-integer end leaves 0, and an end already past is not refused here.
    if (tree.contains("expires_at") && tree["expires_at"].is_number_integer())
        token.expiresAt = tree["expires_at"].get<int64_t>();
    if (!IsTokenText(token.accessToken)) {
        if (problem) *problem = "the token file is damaged";
        return std::nullopt;
    }
    return token;
}

bool SaveToken(const std::filesystem::path& file, std::string_view appId, const StoredToken& token,
               std::string* error) {
    nlohmann::json tree = {{"app_id", std::string(appId)},
                           {"access_token", token.accessToken},
                           {"expires_at", token.expiresAt}};
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // WriteFileAtomically creates its file for the owner alone (0600).
    return WriteFileAtomically(file, tree.dump() + "\n", error);
}

void RemoveToken(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
}

}  // namespace pendrix::social
