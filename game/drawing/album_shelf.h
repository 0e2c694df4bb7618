// The albums kept on this device: each game's album in a folder of its own under the albums
// folder, named for the local time it was kept, with its sheet, its pictures and "turns.txt",
// from which it is read back. At most kMaxKeptAlbums are kept; a new one drops the oldest.
//
// turns.txt is read back from disk, where anything may have been written: sizes are checked
// before anything is read, every field is bounded, and a file that breaks a rule is refused
// whole. Its layout: the line "pendrix album 1", then per turn a line
// "<mine 0|1> <word bytes> <artist bytes> <picture bytes>" followed by those bytes and a newline.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/drawing_album.h"

namespace pendrix {

inline constexpr std::size_t kMaxKeptAlbums = 20;
inline constexpr std::size_t kMaxAlbumFileBytes = 32 * 1024 * 1024;
inline constexpr std::size_t kMaxAlbumWordBytes = 256;

std::string EncodeAlbumTurns(const DrawingAlbum& album);
// nullopt and *error for a text that breaks the layout or a bound.
std::optional<DrawingAlbum> DecodeAlbumTurns(std::string_view text, const PictureBounds& bounds,
                                             std::string* error);

// Saves the album (SaveAlbum) with its turns file, then drops the oldest kept albums past the
// bound. The new folder, or nullopt and *error.
std::optional<std::filesystem::path> KeepAlbum(const DrawingAlbum& album,
                                               const PictureBounds& bounds,
                                               const std::filesystem::path& albumsDir,
                                               const std::string& stamp, std::string* error,
                                               TextPainter* text = nullptr);

// The kept albums' folders, newest first (folders without a turns file are not ours to list).
std::vector<std::filesystem::path> KeptAlbums(const std::filesystem::path& albumsDir);

// A kept album read back; nullopt and *error when its turns file is missing or refused.
std::optional<DrawingAlbum> LoadKeptAlbum(const std::filesystem::path& dir,
                                          const PictureBounds& bounds, std::string* error);

// "24 Dec 2026, 18:05" for a folder named "2026-12-24_18-05-09"; the name itself otherwise.
std::string KeptAlbumTitle(const std::filesystem::path& dir);

}  // namespace pendrix
