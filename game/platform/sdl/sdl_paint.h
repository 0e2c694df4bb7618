// Drawing a runtime's widget tree and sprites with SDL's 2D renderer (internal to platform/sdl).
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/toolkit.h"

namespace pendrix::sdl {

// Rendered text lines, kept while they are drawn: a label whose text does not change costs one
// texture copy per frame. Text is rendered white and tinted when drawn.
class TextCache {
  public:
    TextCache(SDL_Renderer* renderer, std::string regularFont, std::string boldFont,
              bool synthesiseBold);
    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    struct Text {
        SDL_Texture* texture = nullptr;
        int width = 0;
        int height = 0;
        // Drawn in its own colours (the tint is in its letters already): a text with colour
        // emoji, whose pictures must not be tinted.
        bool coloured = false;
    };
    // wrapWidth 0: break only at newlines. An empty texture when there is nothing to show or
    // no font could be opened (logged once). Characters the text font lacks come from the
    // colour emoji font when it has them; such a text is one line, in `tint`.
    Text Get(std::string_view text, int pixelSize, bool bold, int wrapWidth, TextAlign align,
             SDL_Color tint = {255, 255, 255, 255});
    // The pixel width of a single line, for the caret of an input field.
    int Measure(std::string_view text, int pixelSize, bool bold);
    // The text as it fits one line of `width` pixels: whole when it fits, otherwise its longest
    // start (cut between characters) followed by "…".
    const std::string& Fit(std::string_view text, int pixelSize, bool bold, int width);
    // One line (fitted to maxWidth) as runtime pixels in `colour`, for pictures the game writes
    // out; not cached.
    std::shared_ptr<Texture> Pixels(std::string_view text, int pixelSize, bool bold, Color32 colour,
                                    int maxWidth);
    // Drops what was not drawn for a while.
    void EndFrame();

  private:
    TTF_Font* Font(int pixelSize, bool bold);
    TTF_Font* EmojiFont();
    // The text in runs of the text font and of the emoji font (scaled to the line's height),
    // side by side on one line; nullptr when the text font has every character.
    SDL_Surface* RenderWithEmoji(TTF_Font* font, const std::string& text, SDL_Color tint);
    struct Entry {
        Text text;
        uint64_t lastUsed = 0;
    };
    SDL_Renderer* renderer_;
    std::string paths_[2];
    bool synthesiseBold_;
    bool warned_ = false;
    std::string emojiPath_;
    TTF_Font* emoji_ = nullptr;
    bool emojiTried_ = false;
    uint64_t frame_ = 0;
    std::map<std::pair<int, bool>, TTF_Font*> fonts_;
    std::unordered_map<std::string, Entry> entries_;
    struct Fitted {
        std::string text;
        uint64_t lastUsed = 0;
    };
    std::unordered_map<std::string, Fitted> fitted_;
};

// SDL textures of the runtime's textures, re-uploaded when a texture's uploadVersion changes.
class TextureCache {
  public:
    explicit TextureCache(SDL_Renderer* renderer) : renderer_(renderer) {}
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;
    SDL_Texture* Get(const std::shared_ptr<Texture>& texture);
    // Drops the textures whose source is gone.
    void EndFrame();

  private:
    struct Entry {
        std::weak_ptr<Texture> source;
        SDL_Texture* texture = nullptr;
        uint64_t version = 0;
        int width = 0, height = 0;
    };
    SDL_Renderer* renderer_;
    std::unordered_map<const Texture*, Entry> entries_;
};

class Painter {
  public:
    Painter(SDL_Renderer* renderer, TextCache& text, TextureCache& textures)
        : renderer_(renderer), text_(text), textures_(textures) {}
    // Clears the target and draws every object of the runtime in draw order (not presented).
    void DrawFrame(Runtime& runtime);

  private:
    void DrawObject(Runtime& runtime, GameObject& object);
    void DrawSprite(const std::shared_ptr<Sprite>& sprite, SDL_FRect dst, Color tint, bool flipX,
                    bool flipY);
    void DrawImage(const Image& image);
    void DrawButton(const Button& button);
    void DrawLabel(const Label& label);
    void DrawField(const InputField& field, double time);
    void DrawSlider(const Slider& slider);
    void DrawParticles(const ParticleEffect& effect);
    void FillRect(SDL_FRect r, float radius, Color c);
    // A widget's corner radius in pixels: it grows and shrinks with the widget's scale.
    float CornerPixels(const Widget& widget) const;
    void SetClip(const SDL_Rect& clip);

    SDL_FRect ToPixels(Rect world) const;
    int TextPixels(int fontSize) const;

    SDL_Renderer* renderer_;
    TextCache& text_;
    TextureCache& textures_;
    // The frame's mapping: window pixels per world unit, the window's pixel size.
    float scale_ = 1;
    int width_ = 0, height_ = 0;
    SDL_Rect letterbox_{};
    SDL_Rect clip_{};
};

}  // namespace pendrix::sdl
