// The parts of the scene "Game" built in their own file: the player row with its standings and
// the final scores screen; and the screen's colours.
#pragma once

#include "platform/toolkit.h"
#include "scenes/scene_kit.h"

namespace pendrix {

class GameScript;

namespace game_look {

using kit::palette::kAccent;
using kit::palette::kAccentText;
using kit::palette::kBackground;
using kit::palette::kSoft;
inline constexpr Color kText = kit::palette::kTitle;
inline const Color kCardTop = kit::Hex(0x363C78);
inline const Color kCardBottom = kit::Hex(0x2A2F5E);
inline const Color kHurry = kit::Hex(0xFF6B6B);
inline const Color kWrong = kit::Hex(0xE53935, 0.45f);
inline const Color kPaperEdge = kit::Hex(0xE8EAF6);
inline const Color kFieldText = kit::Hex(0x21243D);
inline const Color kKeyboardBack = kit::Hex(0x262A52);
inline const Color kKeyFace = kit::Hex(0xE9EBFA);
inline const Color kKeyText = kit::Hex(0x21243D);
inline const Color kKeyDark = kit::Hex(0x4A5194);
// The artist's name and score on its entry.
inline const Color kDrawing = kit::Hex(0xFFD166);
inline const Color kGuessedTop = kit::Hex(0x23A07E);
inline const Color kGuessedBottom = kit::Hex(0x177A5F);

}  // namespace game_look

// A label for a name: it holds the whole name and is drawn on one line, cut with "…" where
// the name would run out of its place.
Label& MakeNameLabel(Runtime& runtime, std::string name, GameObject* parent, Vec2 at, Vec2 size,
                     int fontSize);

// Five entries side by side under the header, at the five rank positions, with the standings
// that slide them.
void BuildPlayerRow(Runtime& runtime, GameObject& root, GameScript& game);

// The emoticon panel (GameScript::emoticonsCanvas) and each entry's bubble; after the player
// row.
void BuildEmoticons(Runtime& runtime, GameObject& root, GameScript& game);

// Keeps its object at the target's world position plus an offset.
class FollowObject : public Component {
  public:
    Ref<GameObject> target;
    Vec3 offset{0, 0, 0};
    void Update() override;
};

// Hidden until the game is over: five rows of place, picture, name and score, and the way back
// to the menu.
void BuildFinalScreen(Runtime& runtime, GameScript& game);

}  // namespace pendrix
