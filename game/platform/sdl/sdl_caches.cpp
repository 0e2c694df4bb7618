// Text and texture caches of the SDL renderer.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/sdl/sdl_emoji_font.h"
#include "platform/sdl/sdl_paint.h"
#include "text/utf8.h"

namespace pendrix::sdl {

namespace {

// Bounds on what one label may cost: long hostile text is cut, huge sizes are clamped.
constexpr size_t kMaxTextBytes = 4096;
constexpr int kMinPixelSize = 6;
constexpr int kMaxPixelSize = 256;
// Frames a text may go undrawn before its texture is dropped.
constexpr uint64_t kTextKeepFrames = 120;
std::string_view Bounded(std::string_view text) {
    return text::Utf8Prefix(text, kMaxTextBytes);
}

}  // namespace

TextCache::TextCache(SDL_Renderer* renderer, std::string regularFont, std::string boldFont,
                     bool synthesiseBold)
    : renderer_(renderer),
      paths_{std::move(regularFont), std::move(boldFont)},
      synthesiseBold_(synthesiseBold),
      emojiPath_(kEmojiFont) {}

// Textures belong to their renderer, so the renderer has to be alive still when this runs. The
// font map may hold null for a font that failed to open.
TextCache::~TextCache() {
    for (auto& [key, entry] : entries_)
        if (entry.text.texture) SDL_DestroyTexture(entry.text.texture);
    for (auto& [key, font] : fonts_)
        if (font) TTF_CloseFont(font);
    if (emoji_) TTF_CloseFont(emoji_);
}

TTF_Font* TextCache::EmojiFont() {
    // The first call sets the flag and tries the file. Later calls return that result, even a null
    // one, so a missing font is logged once and not looked for again.
    if (std::exchange(emojiTried_, true)) return emoji_;
    emoji_ = TTF_OpenFont(emojiPath_.c_str(), kEmojiStrike);
    if (!emoji_) LogLine("font: no colour emoji (" + emojiPath_ + "): " + TTF_GetError());
    return emoji_;
}

// Splits the text into runs for the text font and the emoji font, renders each run and joins them
// on a single unwrapped line. Returns null when there is no emoji font or no run needs it, and the
// caller then renders plain text. The caller owns the surface.
SDL_Surface* TextCache::RenderWithEmoji(TTF_Font* font, const std::string& text, SDL_Color tint) {
    TTF_Font* emoji = EmojiFont();
    if (!emoji) return nullptr;
    struct Run {
        bool emoji;
        std::string text;
    };
    std::vector<Run> runs;
    bool any = false;
    for (size_t at = 0; at < text.size();) {
        size_t start = at;
        Uint32 cp = NextCodePoint(text, at);
        // The text font comes first: a character found in both fonts, such as a digit, stays with
        // the text.
        bool fromEmoji = !TTF_GlyphIsProvided32(font, cp) && TTF_GlyphIsProvided32(emoji, cp);
        // A joining code point stays in the emoji run before it even if the text font has it;
        // splitting there would break one emoji sequence into pieces.
        if (JoinsEmoji(cp) && !runs.empty() && runs.back().emoji) fromEmoji = true;
        any = any || fromEmoji;
        if (runs.empty() || runs.back().emoji != fromEmoji) runs.push_back({fromEmoji, {}});
        runs.back().text.append(text, start, at - start);
    }
    if (!any) return nullptr;
    const int lineHeight = TTF_FontHeight(font);
    std::vector<SDL_Surface*> pieces;
    int width = 0;
    for (const Run& run : runs) {
        // Emoji are rendered with white so that they keep their own colours; only text runs take
        // the tint.
        SDL_Surface* piece =
            TTF_RenderUTF8_Blended(run.emoji ? emoji : font, run.text.c_str(),
                                   run.emoji ? SDL_Color{255, 255, 255, 255} : tint);
        if (!piece) continue;
        int w = run.emoji ? piece->w * lineHeight / std::max(1, piece->h) : piece->w;
        pieces.push_back(piece);
        width += w;
    }
    SDL_Surface* line = SDL_CreateRGBSurfaceWithFormat(0, std::max(1, width), lineHeight, 32,
                                                       SDL_PIXELFORMAT_ARGB8888);
    int x = 0;
    // If the line could not be created, nothing is copied, but the pieces are still freed below
    // and null is returned.
    for (size_t i = 0, r = 0; i < pieces.size() && line; ++i, ++r) {
        SDL_Surface* piece = pieces[i];
        bool scaled = piece->h != lineHeight;
        int w = scaled ? piece->w * lineHeight / std::max(1, piece->h) : piece->w;
        // Copies colour and alpha as they are. Blending onto the empty line would multiply the
        // colour by its alpha, and the soft edges would turn dark when the texture is blended
        // again.
        SDL_SetSurfaceBlendMode(piece, SDL_BLENDMODE_NONE);
        SDL_Rect dst{x, 0, w, lineHeight};
        if (scaled)
            SDL_BlitScaled(piece, nullptr, line, &dst);
        else
            SDL_BlitSurface(piece, nullptr, line, &dst);
        x += w;
    }
    for (SDL_Surface* piece : pieces)
        SDL_FreeSurface(piece);
    return line;
}

TTF_Font* TextCache::Font(int pixelSize, bool bold) {
    auto key = std::make_pair(pixelSize, bold);
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
    const std::string& path = paths_[bold ? 1 : 0];
    TTF_Font* font = TTF_OpenFont(path.c_str(), pixelSize);
    // Only the first failure is logged, but each failed size and style is stored as null below, so
    // the file is not opened again for every text.
    if (!font && !warned_) {
        warned_ = true;
        LogError("font: cannot open " + path + ": " + TTF_GetError());
    }
    if (font && bold && synthesiseBold_) TTF_SetFontStyle(font, TTF_STYLE_BOLD);
    fonts_[key] = font;
    return font;
}

namespace {

// A wrapped text does not leave a short last word ("+125 pts") alone on its line: the blank
// before it becomes a no-break space, which the wrapping keeps together.
void KeepShortLastWord(std::string& text) {
    size_t blank = text.find_last_of(' ');
    // Counts the bytes after the last blank: "+125 pts" has 3 and is joined, "score 1000" has 4
    // and is left alone.
    if (blank == std::string::npos || blank == 0 || text.size() - blank - 1 > 3) return;
    if (text[blank - 1] == ' ') return;
    text.replace(blank, 1, "\u00A0");
}

}  // namespace

// Returns the texture for a text, rendering it on first use. The cache goes on owning the texture:
// callers must not destroy it, and should ask again each frame, which also keeps the entry from
// ageing out.
TextCache::Text TextCache::Get(std::string_view raw, int pixelSize, bool bold, int wrapWidth,
                               TextAlign align, SDL_Color tint) {
    std::string_view text = Bounded(raw);
    if (text.empty()) return {};
    pixelSize = std::clamp(pixelSize, kMinPixelSize, kMaxPixelSize);
    wrapWidth = std::max(0, wrapWidth);
    // Whatever changes the pixels is part of the key. The text comes last, behind the separators,
    // so its content cannot be taken for one of the other parts.
    std::string key = std::to_string(pixelSize) + (bold ? "b" : "r") + std::to_string(wrapWidth) +
                      "a" + std::to_string(static_cast<int>(align)) + "|";
    // A text that may hold emoji is drawn with its tint baked in, so the tint is part of it.
    if (std::any_of(text.begin(), text.end(), [](char c) { return c & 0x80; }))
        key += std::to_string(tint.r) + "," + std::to_string(tint.g) + "," +
               std::to_string(tint.b) + "|";
    key += text;
    if (auto it = entries_.find(key); it != entries_.end()) {
        it->second.lastUsed = frame_;
        return it->second.text;
    }
    Entry entry;
    entry.lastUsed = frame_;
    if (TTF_Font* font = Font(pixelSize, bold)) {
        // The alignment is a setting of the font, and the font is shared by all texts of its size
        // and style, so it is set anew before each rendering.
        TTF_SetFontWrappedAlign(font, align == TextAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                                      : align == TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                                  : TTF_WRAPPED_ALIGN_CENTER);
        std::string owned(text);
        SDL_Surface* surface = RenderWithEmoji(font, owned, tint);
        // Records which path was taken: the emoji path has the tint baked in, while the plain path
        // below renders white.
        entry.text.coloured = surface != nullptr;
        if (wrapWidth > 0) KeepShortLastWord(owned);
        // Plain text goes through the wrapping renderer even at width 0, where it breaks only at
        // line breaks in the text.
        if (!surface)
            surface = TTF_RenderUTF8_Blended_Wrapped(font, owned.c_str(), {255, 255, 255, 255},
                                                     static_cast<Uint32>(wrapWidth));
        if (surface) {
            entry.text.texture = SDL_CreateTextureFromSurface(renderer_, surface);
            if (entry.text.texture) {
                SDL_SetTextureBlendMode(entry.text.texture, SDL_BLENDMODE_BLEND);
                entry.text.width = surface->w;
                entry.text.height = surface->h;
            }
            SDL_FreeSurface(surface);
        }
    }
    // A text that could not be rendered is remembered as empty, so it is not retried each frame.
    return entries_.emplace(std::move(key), entry).first->second.text;
}

// Renders one line, shortened to maxWidth, into a game texture instead of an SDL one. The result
// is not cached, so each call renders anew. The colour's alpha is ignored: the text is rendered
// opaque.
std::shared_ptr<Texture> TextCache::Pixels(std::string_view raw, int pixelSize, bool bold,
                                           Color32 colour, int maxWidth) {
    pixelSize = std::clamp(pixelSize, kMinPixelSize, kMaxPixelSize);
    std::string text = Fit(raw, pixelSize, bold, std::max(1, maxWidth));
    TTF_Font* font = text.empty() ? nullptr : Font(pixelSize, bold);
    if (!font) return nullptr;
    SDL_Color tint{colour.r, colour.g, colour.b, 255};
    SDL_Surface* surface = RenderWithEmoji(font, text, tint);
    if (!surface) surface = TTF_RenderUTF8_Blended(font, text.c_str(), tint);
    if (!surface) return nullptr;
    // Brings the surface to bytes in the order r, g, b, a on any machine, which the copying loop
    // relies on.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(surface);
    if (!rgba) return nullptr;
    auto out = std::make_shared<Texture>(rgba->w, rgba->h);
    SDL_LockSurface(rgba);
    // Surface rows run from the top; texture rows from the bottom.
    for (int y = 0; y < rgba->h; ++y) {
        // Steps by pitch, not by width times four, because SDL may pad the rows.
        const auto* row = static_cast<const uint8_t*>(rgba->pixels) + y * rgba->pitch;
        for (int x = 0; x < rgba->w; ++x) {
            const uint8_t* p = row + 4 * x;
            out->SetPixel(x, rgba->h - 1 - y, {p[0], p[1], p[2], p[3]});
        }
    }
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return out;
}

// Gives the width on one line, in the text font alone. Empty text, a missing font and a failed
// measurement all give 0, which Fit takes as fitting, so such a text stays uncut.
int TextCache::Measure(std::string_view raw, int pixelSize, bool bold) {
    std::string text(Bounded(raw));
    if (text.empty()) return 0;
    TTF_Font* font = Font(std::clamp(pixelSize, kMinPixelSize, kMaxPixelSize), bold);
    int w = 0, h = 0;
    if (!font || TTF_SizeUTF8(font, text.c_str(), &w, &h) != 0) return 0;
    return w;
}

// Returns the text, or its longest beginning that fits the width with an ellipsis. The reference
// points into the cache and holds only until EndFrame drops the entry, so copy the string to keep
// it.
const std::string& TextCache::Fit(std::string_view raw, int pixelSize, bool bold, int width) {
    std::string_view text = Bounded(raw);
    std::string key = std::to_string(pixelSize) + (bold ? "b" : "r") + std::to_string(width) + ":";
    key.append(text);
    if (auto it = fitted_.find(key); it != fitted_.end()) {
        it->second.lastUsed = frame_;
        return it->second.text;
    }
    Fitted entry{std::string(text), frame_};
    if (Measure(text, pixelSize, bold) > width) {
        // Character starts in the text; the longest start whose cut form fits, by bisection
        // (a cut's width grows with its length).
        std::vector<size_t> cuts;
        // Bytes of the form 10xxxxxx continue a character. Skipping them means that no cut splits
        // one.
        for (size_t i = 1; i < text.size(); ++i)
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts.push_back(i);
        auto cutForm = [&](size_t end) {
            std::string_view start = text.substr(0, end);
            // Drops blanks before the ellipsis, so a cut after "Hello " reads "Hello…" with no
            // gap.
            while (!start.empty() && start.back() == ' ')
                start.remove_suffix(1);
            return std::string(start) + "\u2026";
        };
        // For "Hello" the cuts are 1, 2, 3, 4. If "Hel…" fits and "Hell…" does not, mid = 2 raises
        // lo to 3, mid = 3 lowers hi to 3, and cuts[2] = 3 gives "Hel…".
        size_t lo = 0, hi = cuts.size();  // cuts[0, lo) fit; cuts[hi, end) do not
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (Measure(cutForm(cuts[mid]), pixelSize, bold) <= width)
                lo = mid + 1;
            else
                hi = mid;
        }
        // With no cut that fits, the ellipsis stands alone, even where it is itself wider than the
        // width.
        entry.text = lo == 0 ? std::string("\u2026") : cutForm(cuts[lo - 1]);
    }
    return fitted_.emplace(std::move(key), std::move(entry)).first->second.text;
}

// Call once per frame, after drawing: it advances the clock that lastUsed is measured against, and
// it may destroy textures handed out by Get. An entry last used in frame 0 survives 120 calls and
// goes with the 121st.
void TextCache::EndFrame() {
    ++frame_;
    for (auto it = fitted_.begin(); it != fitted_.end();)
        it = frame_ - it->second.lastUsed > kTextKeepFrames ? fitted_.erase(it) : std::next(it);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (frame_ - it->second.lastUsed > kTextKeepFrames) {
            if (it->second.text.texture) SDL_DestroyTexture(it->second.text.texture);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

TextureCache::~TextureCache() {
    for (auto& [key, entry] : entries_)
        if (entry.texture) SDL_DestroyTexture(entry.texture);
}

// Returns the SDL copy of a game texture, creating it or uploading the pixels only when needed.
// The cache keeps a weak reference, so it does not hold the game's texture alive, and it goes on
// owning the SDL texture it returns.
SDL_Texture* TextureCache::Get(const std::shared_ptr<Texture>& source) {
    if (!source || source->width() <= 0 || source->height() <= 0) return nullptr;
    Entry& entry = entries_[source.get()];
    // The same address may hold a new texture once the old one is gone.
    bool stale = entry.source.lock() != source || entry.width != source->width() ||
                 entry.height != source->height();
    // A size change also lands here, because an SDL texture cannot be resized. Resetting the whole
    // entry clears the stored version along with the texture.
    if (stale && entry.texture) {
        SDL_DestroyTexture(entry.texture);
        entry = Entry{};
    }
    if (!entry.texture) {
        entry.source = source;
        entry.width = source->width();
        entry.height = source->height();
        entry.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32,
                                          SDL_TEXTUREACCESS_STATIC, entry.width, entry.height);
        if (!entry.texture) {
            LogError(std::string("texture: cannot create: ") + SDL_GetError());
            // Leaves no half-filled entry behind, so the next call tries again.
            entries_.erase(source.get());
            return nullptr;
        }
        SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
    }
    if (entry.version != source->uploadVersion()) {
        // Rows go up as they are stored, bottom row first, straight from the pixels: a locked
        // streaming texture would add a staging copy per change. DrawSprite flips them back.
        auto src = source->GetPixels32();
        int rowBytes = entry.width * static_cast<int>(sizeof(Color32));
        // The version moves on only after a successful upload; a failed one is tried again at the
        // next call, and meanwhile the texture is returned as it stands.
        if (SDL_UpdateTexture(entry.texture, nullptr, src.data(), rowBytes) == 0)
            entry.version = source->uploadVersion();
    }
    return entry.texture;
}

void TextureCache::EndFrame() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        // Entries go when the game has released the texture, not by age, so a picture hidden for
        // long needs no new upload when it returns.
        if (it->second.source.expired()) {
            if (it->second.texture) SDL_DestroyTexture(it->second.texture);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace pendrix::sdl
