/*
 * Turns a short UTF-8 text into tightly packed RGBA bytes. The text is split into code points
 * first; then, under the lock, the font is opened if need be, the code points that are not joiners
 * are checked for a glyph, and the whole string is drawn in one call. The pixels are copied out of
 * SDL's surface, so the caller holds no SDL memory.
 */
#include "platform/sdl/sdl_emoji_pixels.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/sdl/sdl_emoji_font.h"

namespace pendrix {

namespace {

constexpr size_t kMaxBytes = 64;

std::mutex fontMutex;
TTF_Font* font = nullptr;
bool fontTried = false;

TTF_Font* EmojiFont() {
    // The flag is set before the attempt, so a failed open is remembered and not tried again.
    if (std::exchange(fontTried, true)) return font;
    if (!TTF_WasInit() && TTF_Init() != 0) return nullptr;
    font = TTF_OpenFont(sdl::kEmojiFont, sdl::kEmojiStrike);
    return font;
}

}  // namespace

std::optional<EmojiPixels> RenderEmojiPixels(const std::string& utf8) {
    if (utf8.empty() || utf8.size() > kMaxBytes) return std::nullopt;
    std::vector<Uint32> points;
    for (size_t at = 0; at < utf8.size();)
        points.push_back(sdl::NextCodePoint(utf8, at));
    std::lock_guard lock(fontMutex);
    TTF_Font* emoji = EmojiFont();
    if (!emoji) return std::nullopt;
    for (Uint32 cp : points)
        if (!sdl::JoinsEmoji(cp) && !TTF_GlyphIsProvided32(emoji, cp)) return std::nullopt;
    SDL_Surface* drawn = TTF_RenderUTF8_Blended(emoji, utf8.c_str(), SDL_Color{255, 255, 255, 255});
    if (!drawn) return std::nullopt;
    SDL_Surface* plain = SDL_ConvertSurfaceFormat(drawn, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(drawn);
    if (!plain) return std::nullopt;
    EmojiPixels pixels;
    pixels.width = plain->w;
    pixels.height = plain->h;
    pixels.rgba.resize(static_cast<size_t>(plain->w) * plain->h * 4);
    for (int y = 0; y < plain->h; ++y) {
        // A surface's pitch may exceed width * 4, so rows are copied singly to drop the padding.
        const auto* row = static_cast<const uint8_t*>(plain->pixels) + y * plain->pitch;
        std::copy(row, row + plain->w * 4,
                  pixels.rgba.begin() + static_cast<size_t>(y) * plain->w * 4);
    }
    SDL_FreeSurface(plain);
    return pixels;
}

}  // namespace pendrix
