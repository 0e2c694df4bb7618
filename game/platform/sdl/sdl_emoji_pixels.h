// A colour emoji as plain pixels, drawn from the colour emoji font the game ships (Debian's
// fonts-noto-color-emoji), for code that turns pictures into something else (the bots trace them
// into pen strokes). Text is shaped, so flags and joined sequences come out as one picture.
//
// Threading: any thread may call it; one mutex guards the font, which is opened on first use and
// kept for the process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pendrix {

struct EmojiPixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel, alpha not premultiplied
};

// The emoji of `utf8` (one picture, or a few side by side), or nullopt when the font is missing or
// has no picture for it (a run that shows only the font's empty box counts as none).
std::optional<EmojiPixels> RenderEmojiPixels(const std::string& utf8);

}  // namespace pendrix
