// Small builders for scene layouts: one call per widget, positions in reference pixels relative to
// the parent, so a scene's code reads like its layout.
#pragma once

#include <string>

#include "platform/toolkit.h"

namespace pendrix::kit {

// Colours from 0xRRGGBB (and an alpha in 0..1).
constexpr Color Hex(uint32_t rgb, float alpha = 1) {
    return {((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f,
            alpha};
}

// The colours every screen shares: a deep night blue with warm accents.
namespace palette {
inline constexpr Color kBackground = Hex(0x1B1E3C);
inline constexpr Color kCard = Hex(0x2A2F5C);
inline constexpr Color kTitle = Hex(0xFFFFFF);
inline constexpr Color kSoft = Hex(0xB8BDF0);
inline constexpr Color kAccent = Hex(0xFFB84C);
inline constexpr Color kAccentText = Hex(0x3A2406);
}  // namespace palette

GameObject& Panel(Runtime& runtime, std::string name, GameObject* parent, Vec2 at);

Image& MakeImage(Runtime& runtime, std::string name, GameObject* parent, Vec2 at, Vec2 size,
                 Color color, float cornerRadius = 0);

Label& MakeLabel(Runtime& runtime, std::string name, GameObject* parent, Vec2 at, Vec2 size,
                 std::string text, int fontSize, Color color, bool bold = false);

// A rounded button with a centred caption (a child label named "Text").
Button& MakeButton(Runtime& runtime, std::string name, GameObject* parent, Vec2 at, Vec2 size,
                   std::string caption, Color color, Color textColor, int fontSize = 36);

// A small rounded tag with a bold caption ("YOU", "BOT") that lets taps through.
Image& MakeTag(Runtime& runtime, std::string name, GameObject* parent, Vec2 at, Vec2 size,
               std::string caption, int fontSize, Color color, Color textColor);

// The "BOT" tag of a bot player's entry, hidden until its player says it is a bot.
GameObject& MakeBotBadge(Runtime& runtime, GameObject* parent, Vec2 at);

InputField& MakeField(Runtime& runtime, std::string name, GameObject* parent, Vec2 at, Vec2 size,
                      std::string placeholder, int fontSize = 28);

}  // namespace pendrix::kit
