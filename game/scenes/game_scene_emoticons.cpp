// The emoticons of the scene "Game": the panel of nine that the own entry opens, and on every
// entry the bubble in which an emoticon plays. The bubbles lie on a layer above the drawing and
// follow their entries as the standings slide them.
#include <array>

#include "audio/animation_script.h"
#include "ingame/emoticon_script.h"
#include "ingame/friend_script.h"
#include "round/game_script.h"
#include "scenes/emoticon_art.h"
#include "scenes/game_scene_parts.h"
#include "scenes/scene_art.h"

namespace pendrix {

namespace {

using namespace game_look;

// Half of this height goes into the offset below: 40 is half an entry's height of 80, 6 is the gap
// and 75 is half the bubble, so the two centres lie 121 apart.
constexpr Vec2 kBubbleSize{136, 150};
// From the entry's centre to the bubble's, just under the entry.
constexpr Vec3 kBubbleOffset{0, -40 - 6 - kBubbleSize.y / 2, 0};

}  // namespace

// Copies the position anew on every update, so a sliding entry carries its bubble along although
// the two are not parent and child. Once the target is gone the object stays where it last was.
void FollowObject::Update() {
    if (GameObject* to = target.get()) gameObject().SetWorldPosition(to->WorldPosition() + offset);
}

// Expects game.friendScripts to be filled already: the second loop hangs one bubble on each entry
// it finds there, and an empty list would give none.
void BuildEmoticons(Runtime& rt, GameObject& root, GameScript& game) {
    GameObject& panel = kit::Panel(rt, "EmoticonsCanvas", &root, {0, 92});
    // A height of zero is the closed state, and the tween starts from the same scale. Only y
    // changes, so the panel unfolds vertically.
    panel.localScale = {1, 0, 1};
    auto& open = panel.AddComponent<TweenScale>();
    open.from = {1, 0, 1};
    open.to = {1, 1, 1};
    open.duration = 0.2f;
    game.emoticonsCanvas = &panel;
    auto& card = kit::MakeImage(rt, "Card", &panel, {0, 0}, {460, 276}, {1, 1, 1, 1});
    static const auto cardArt = art::Card(460, 276, 24, kCardTop, kCardBottom);
    card.sprite = cardArt;
    for (int i = 0; i < emoticon_art::kCount; ++i) {
        const int id = i + 1;
        // Column from the remainder, row from the quotient: i = 5 is column 2, row 1, at x 145 and
        // y 0.
        Vec2 at{-145.0f + 145.0f * (i % 3), 86.0f - 86.0f * (i / 3)};
        auto& button =
            kit::MakeImage(rt, "Emoticon" + std::to_string(id), &panel, at, {130, 78}, kKeyDark, 16)
                .gameObject()
                .AddComponent<Button>();
        button.size = {130, 78};
        // With alpha 0 the button tints nothing, and the key image on the same object stays
        // visible.
        button.color = {1, 1, 1, 0};
        auto& face =
            kit::MakeImage(rt, "Face", &button.gameObject(), {0, 0}, {72, 72}, {1, 1, 1, 1});
        face.sprite = emoticon_art::Icon(id);
        // The face lies over the button and must not catch the tap meant for it.
        face.raycastTarget = false;
        auto& script = button.gameObject().AddComponent<EmoticonScript>();
        Ref<EmoticonScript> self(&script);
        button.onClick.AddListener([self, id] {
            if (self) self->btnEmojiTapped(id);
        });
    }

    GameObject& layer = kit::Panel(rt, "EmojiBubbles", &root, {0, 0});
    static const auto bubbleArt =
        emoticon_art::Bubble(static_cast<int>(kBubbleSize.x), static_cast<int>(kBubbleSize.y));
    for (size_t i = 0; i < game.friendScripts.size(); ++i) {
        FriendScript* entry = game.friendScripts[i].get();
        // A missing entry gets no bubble, but the numbers in the holders' names still follow the
        // entries' places in the list.
        if (!entry) continue;
        GameObject& holder = kit::Panel(rt, "emojiHolder" + std::to_string(i), &layer, {0, 0});
        auto& follow = holder.AddComponent<FollowObject>();
        follow.target = &entry->gameObject();
        follow.offset = kBubbleOffset;
        // The tween sits on the holder, so bubble and face grow together.
        auto& pop = holder.AddComponent<TweenScale>();
        pop.from = {0, 0, 0};
        pop.to = {1, 1, 1};
        pop.duration = 0.25f;
        pop.curve = Curve::Bounce;
        auto& bubble = kit::MakeImage(rt, "Bubble", &holder, {0, 0}, kBubbleSize, {1, 1, 1, 1});
        bubble.sprite = bubbleArt;
        bubble.raycastTarget = false;
        auto& face = kit::MakeImage(rt, "animEmoji", &holder, {0, -7}, {118, 118}, {1, 1, 1, 1});
        face.raycastTarget = false;
        face.SetEnabled(false);
        auto& animator = face.gameObject().AddComponent<Animator>();
        auto& sound = face.gameObject().AddComponent<AnimationScript>();
        Ref<AnimationScript> voice(&sound);
        // The animations report sounds by number, and the script on the face's own object plays
        // them. The Ref is checked because the callback may outlive that script.
        emoticon_art::AddAnimations(animator, Ref<Image>(&face), [voice](int soundId) {
            if (voice) voice->PlaySound(soundId);
        });
        entry->emojiHolder = &holder;
        entry->animEmoji = &animator;
        // One panel serves every entry, while holder and animator are the entry's own.
        entry->emojiPanel = &panel;
    }
}

}  // namespace pendrix
