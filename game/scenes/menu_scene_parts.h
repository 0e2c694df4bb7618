// The pieces of the scene "Menu" that menu_scene.cpp puts together: the look shared by its
// screens and panels, the panels, the username panel and the row templates.
#pragma once

#include <memory>
#include <string>

#include "frontend/menu_script.h"
#include "platform/toolkit.h"
#include "scenes/scene_kit.h"

namespace pendrix::menu_look {

using kit::Hex;
inline constexpr Color kBlue = Hex(0x5B7CFA);
inline constexpr Color kRound = Hex(0x3A4080);
inline constexpr Color kRow = Hex(0x3D4488);
inline constexpr Color kChip = Hex(0x3E4586);
inline constexpr Color kGold = Hex(0xFFD54F);
inline constexpr Color kMine = Hex(0x6C5CE7);
inline constexpr Color kCardTop = Hex(0x343A73);
inline constexpr Color kCardBottom = Hex(0x262B57);
inline constexpr Color kNameText = Hex(0xE2E5FF);
inline constexpr Color kRankText = Hex(0x1B1E3C);

// Calls an operation of the menu from a control, while the menu lives.
void Bind(Button& button, MenuScript& menu, void (MenuScript::*op)());

// A white icon tinted `colour`.
Image& Icon(Runtime& rt, std::string name, GameObject* parent, Vec2 at, float size,
            std::shared_ptr<Sprite> sprite, Color colour = {1, 1, 1, 1});

// A round button with an icon in the middle.
Button& RoundButton(Runtime& rt, std::string name, GameObject* parent, Vec2 at, float size,
                    std::shared_ptr<Sprite> icon, Color colour);

// A card with a gradient and a soft rim.
Image& Card(Runtime& rt, std::string name, GameObject* parent, Vec2 at, Vec2 size);

// The three pop-up panels and the username panel, each a root object.
void BuildSettingsPanel(Runtime& rt, MenuScript& menu);
void BuildLeaderboardPanel(Runtime& rt, MenuScript& menu);
void BuildStorePanel(Runtime& rt, MenuScript& menu);
void BuildUsernamePanel(Runtime& rt, MenuScript& menu);

// The invite, share and friends buttons of the main screen, when a social app is configured.
void BuildSocialColumn(Runtime& rt, GameObject& screen);

// The rows of the room list and of the leaderboard.
void RegisterMenuTemplates(Runtime& runtime);

}  // namespace pendrix::menu_look
