/*
 * Turns a word into pen strokes, trying the sources in a fixed order: a traced emoji that shows
 * the word, the sketchbook's drawing, then a traced emoji that only hints at it. QualityOf and
 * PictureOf both go through Get, which makes a word's picture on first demand and keeps it with
 * its quality in one shared map. Entries are neither changed nor removed afterwards, so the
 * references PictureOf hands out stay valid while the map lives.
 */
#include "bot_pictures.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "bot_emoji_words.h"
#include "bot_trace.h"
#include "platform/sdl/sdl_emoji_pixels.h"
#include "text/unicode.h"

namespace pendrix::bot {

namespace {

// Hand-made drawings were made a little wider than tall.
constexpr float kSketchStretch = 1.25f;

const EmojiWord* EmojiEntry(std::string_view word) {
    const std::string key = text::FoldCase(word);
    // Brands and names share some spellings with plain words ("Shell", "shell"): the exact
    // spelling first.
    const EmojiWord* folded = nullptr;
    // The scan cannot stop at a folded match, since the exact spelling may still follow; without
    // one, the first folded match wins.
    for (const EmojiWord& entry : EmojiWords()) {
        if (entry.word == word) return &entry;
        if (!folded && text::FoldCase(entry.word) == key) folded = &entry;
    }
    return folded;
}

bool Hint(const EmojiWord& entry) {
    return !entry.emoji.empty() && entry.emoji.front() == '~';
}

// The emoji of an entry side by side, each traced; empty if the font lacks any of them.
Sketch TraceEmoji(const EmojiWord& entry) {
    std::string_view list = entry.emoji;
    // The '~' only marks a hint, so it goes before the list is split into emoji.
    if (Hint(entry)) list.remove_prefix(1);
    std::vector<std::string> parts;
    for (size_t at = 0; at <= list.size();) {
        size_t blank = list.find(' ', at);
        if (blank == std::string_view::npos) blank = list.size();
        if (blank > at) parts.emplace_back(list.substr(at, blank - at));
        at = blank + 1;
    }
    if (parts.empty()) return {};
    const float height = parts.size() == 1 ? 1.6f : 1.45f;
    const float pitch = 1.7f;
    Sketch sketch;
    for (size_t i = 0; i < parts.size(); ++i) {
        auto pixels = RenderEmojiPixels(parts[i]);
        // The font draws a sequence it does not know as its parts in a row: not one picture.
        if (!pixels || pixels->width > pixels->height * 3 / 2) return {};
        PictureBox box;
        box.height = height;
        // Centres the row on the origin: two parts get x -0.85 and 0.85, three get -1.7, 0 and
        // 1.7.
        box.centre = {pitch * (static_cast<float>(i) - (parts.size() - 1) / 2.0f), 0};
        Sketch part = TracePicture(pixels->rgba, pixels->width, pixels->height, box);
        if (part.empty()) return {};
        sketch.insert(sketch.end(), part.begin(), part.end());
    }
    return sketch;
}

struct Entry {
    PictureQuality quality = PictureQuality::None;
    Sketch sketch;
};

Entry Make(std::string_view word) {
    const EmojiWord* emoji = EmojiEntry(word);
    if (emoji && !Hint(*emoji)) {
        Sketch traced = TraceEmoji(*emoji);
        if (!traced.empty()) return {PictureQuality::Real, std::move(traced)};
    }
    if (InSketchbook(word)) {
        Sketch drawn = SketchFor(word);
        for (SketchStroke& stroke : drawn)
            for (Vec2& p : stroke.points)
                p.x *= kSketchStretch;
        return {PictureQuality::Real, std::move(drawn)};
    }
    if (emoji) {
        Sketch traced = TraceEmoji(*emoji);
        if (!traced.empty()) return {PictureQuality::BestAttempt, std::move(traced)};
    }
    return {};
}

std::mutex mutex;
// Keyed by the spelling as given, because EmojiEntry may choose different entries for "Shell" and
// "shell".
std::map<std::string, std::unique_ptr<Entry>, std::less<>> made;

const Entry& Get(std::string_view word) {
    // Held while the picture is made, so two threads asking for one word cannot both trace it.
    std::lock_guard lock(mutex);
    auto it = made.find(word);
    if (it == made.end())
        it = made.emplace(std::string(word), std::make_unique<Entry>(Make(word))).first;
    return *it->second;
}

}  // namespace

PictureQuality QualityOf(std::string_view word) {
    return Get(word).quality;
}

const Sketch& PictureOf(std::string_view word) {
    return Get(word).sketch;
}

std::vector<std::string_view> WordsWithPictures() {
    std::vector<std::string_view> words;
    for (const EmojiWord& entry : EmojiWords())
        words.push_back(entry.word);
    // A sketchbook word with an emoji entry is in the list already, perhaps in another letter
    // case.
    for (std::string_view word : SketchbookWords())
        if (!EmojiEntry(word)) words.push_back(word);
    return words;
}

}  // namespace pendrix::bot
