// Test support for the scene "Game": a simulated room (RoundWorld) whose clients show the real
// scene, with the profile pictures in place and, where no web service gives them, a few words
// in every category.
#pragma once

#include <iterator>
#include <string>
#include <vector>

#include "ingame/final_score_script.h"
#include "ingame/input_script.h"
#include "profile/profile_images.h"
#include "profile/rank_item_script.h"
#include "round/round_world.h"
#include "scenes/game_scene.h"
#include "words/words_script.h"

namespace pendrix::game_scene_testing {

// The real scene instead of the round engine's small one; call after RoundWorld::AddPlayer.
inline void UseRealScene(Runtime& rt) {
    With(rt, [&] { RegisterGameScene(rt); });
}

// After RoundWorld::Connect, when the context exists.
inline void GivePictures(Runtime& rt) {
    With(rt, [&] { RoundWorld::Engine(rt)->profileImages = MakeProfileImages(); });
}

// Four words per category, so that every offer has four words.
inline void GiveWords(Runtime& rt) {
    static const char* const kWords[] = {
        "apple",    "banana",         "cherry",   "lemon",    "pizza",     "bread",   "cheese",
        "cake",     "chair",          "lamp",     "window",   "bed",       "tennis",  "soccer",
        "golf",     "boxing",         "kite",     "robot",    "yo-yo",     "puzzle",  "hat",
        "sock",     "scarf",          "boot",     "france",   "japan",     "egypt",   "peru",
        "tiger",    "rabbit",         "whale",    "snail",    "rocket",    "bicycle", "tractor",
        "sailboat", "guitar",         "drum",     "violin",   "trumpet",   "happy",   "sleepy",
        "angry",    "scared",         "mozart",   "einstein", "cleopatra", "picasso", "pirate",
        "wizard",   "ghost",          "mermaid",  "doctor",   "farmer",    "baker",   "pilot",
        "rainbow",  "ice-cream cone", "umbrella", "balloon",  "volcano",   "island",  "cactus",
        "river",    "camera",         "sneaker",  "laptop",   "watch"};
    With(rt, [&] {
        Services& services = *RoundWorld::Engine(rt)->services;
        size_t k = 0;
        for (const WordCategory& category : kWordCategories) {
            std::vector<wordInfo>& list = services.*category.list;
            for (int i = 0; i < 4; ++i, ++k)
                list.push_back({kWords[k % std::size(kWords)], 1 + static_cast<int>(k % 3)});
        }
    });
}

inline InputScript* Keyboard(Runtime& rt) {
    return With(rt, [&] { return rt.FindObjectOfType<InputScript>(true); });
}

// What the final screen's visible rows read: "rank name score" each.
inline std::vector<std::string> FinalRows(Runtime& rt) {
    std::vector<std::string> rows;
    GameScript* game = RoundWorld::Game(rt);
    if (!game || !game->finalScoreScript) return rows;
    for (auto& row : game->finalScoreScript->rankItems) {
        if (!row || !row->activeSelf()) continue;
        auto* item = row->GetComponent<RankItemScript>();
        rows.push_back(item->txtRank->text + " " + item->txtName->text + " " +
                       item->txtScore->text);
    }
    return rows;
}

}  // namespace pendrix::game_scene_testing
