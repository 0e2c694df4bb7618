// Small builders for scene layouts: one call per widget, positions in reference pixels relative to
// the parent, so a scene's code reads like its layout.
#pragma once

#include <string>

#include "platform/toolkit.h"

namespace pendrix::kit {

// Colours from 0xRRGGBB (and an alpha in 0..1).
Color Hex(uint32_t rgb, float alpha = 1);

GameObject& Panel(Runtime& runtime, std::string name, GameObject* parent, Vec2 at);

Image& MakeImage(Runtime& runtime, std::string name, GameObject* parent, Vec2 at, Vec2 size,
                 Color color, float cornerRadius = 0);

Label& MakeLabel(Runtime& runtime, std::string name, GameObject* parent, Vec2 at, Vec2 size,
                 std::string text, int fontSize, Color color, bool bold = false);

// A rounded button with a centred caption (a child label named "Text").
Button& MakeButton(Runtime& runtime, std::string name, GameObject* parent, Vec2 at, Vec2 size,
                   std::string caption, Color color, Color textColor, int fontSize = 36);

InputField& MakeField(Runtime& runtime, std::string name, GameObject* parent, Vec2 at, Vec2 size,
                      std::string placeholder, int fontSize = 28);

}  // namespace pendrix::kit
