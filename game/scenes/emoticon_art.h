// The nine emoticons, painted in code as short flip-book animations: bling, the donkey, the
// bomb, the laughing face, the red card, the face that drops dead, the fart, the sleepy face and
// Tarzan. Painted once per process and shared, like the scenes' other pictures.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/toolkit.h"

namespace pendrix::emoticon_art {

inline constexpr int kCount = 9;
inline constexpr int kSize = 128;

// The frames of emoticon `id` (1 to 9); empty for any other id.
const std::vector<std::shared_ptr<Sprite>>& Frames(int id);

// The frame that stands for the emoticon on a button (the red card raised, the others' first).
std::shared_ptr<Sprite> Icon(int id);

// Whether the frames repeat while the bubble is open (the bomb and the fall play once and hold).
bool Loops(int id);

// The animator trigger of each id ("bling", "Donkey", ...); empty outside 1 to 9.
std::string Trigger(int id);

// Adds the nine animations to `animator`: each shows its frames on `target` and, just after it
// starts, plays the emoticon's sound through `sound` (an AnimationScript's PlaySound).
void AddAnimations(Animator& animator, const Ref<Image>& target,
                   std::function<void(int soundId)> sound);

}  // namespace pendrix::emoticon_art

namespace pendrix::emoticon_art {

// A white speech bubble whose point is at the top centre, w x h.
std::shared_ptr<Sprite> Bubble(int w, int h);

}  // namespace pendrix::emoticon_art
