// Whole-file writes that a crash cannot tear: temp file, fsync, rename, fsync of the folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pendrix {

// True on success; otherwise *error says why and the old file is untouched.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data,
                         std::string* error);

// The file's content, or nullopt when it is missing, unreadable or larger than maxBytes
// (*tooLarge tells the last case apart).
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, size_t maxBytes,
                                         bool* tooLarge = nullptr);

}  // namespace pendrix
