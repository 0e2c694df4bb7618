// Test support for the scene "Game": a simulated room (RoundWorld) whose clients show the real
// scene, with the profile pictures in place and, where no web service gives them, a few words
// in every category.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

// Every named client in the room, showing the real scene, with the profile pictures and (unless
// a web service gives them) words. Use inside ASSERT_NO_FATAL_FAILURE.
inline void JoinRealScene(RoundWorld& world, const std::vector<std::string>& names,
                          bool giveWords = true) {
    for (const std::string& name : names)
        UseRealScene(world.AddPlayer(name));
    ASSERT_TRUE(world.Connect());
    for (Runtime* rt : world.players()) {
        GivePictures(*rt);
        if (giveWords) GiveWords(*rt);
    }
    ASSERT_TRUE(world.IntoRoom()) << world.Logs();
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

// Plays the started game to its end as people would: every turn, once the word is chosen,
// `beforeGuesses` runs (with the artist's client and the turn's number), then each guesser types
// the word into its field and presses Enter. Ends 3.3 s after the game is over on every client,
// with the final screens up. Use inside ASSERT_NO_FATAL_FAILURE.
inline void PlayToTheEnd(RoundWorld& world,
                         const std::function<void(Runtime& artist, int turn)>& beforeGuesses = {}) {
    std::vector<Runtime*> players = world.players();
    GameScript& masterGame = *RoundWorld::Game(*world.Master());
    auto ended = [&] {
        return std::all_of(players.begin(), players.end(),
                           [](Runtime* rt) { return RoundWorld::Game(*rt)->didGameEnd; });
    };
    for (int turn = 0; !ended(); ++turn) {
        ASSERT_LT(turn, 20) << "the game does not end\n" << world.Logs();
        ASSERT_TRUE(world.RunUntil([&] { return !masterGame.wordPicked.empty() || ended(); }, 30))
            << world.Logs();
        if (ended()) break;
        world.Advance(0.2);
        if (beforeGuesses) beforeGuesses(*world.ClientOf(masterGame.userTurnIndex), turn);
        const std::string word = masterGame.wordPicked;
        for (Runtime* rt : players) {
            if (RoundWorld::Actor(*rt) == masterGame.userTurnIndex) continue;
            // A guess before may already have won the game.
            if (RoundWorld::Game(*rt)->didGameEnd) break;
            ASSERT_TRUE(RoundWorld::Game(*rt)->txtInput->isFocused());
            rt->input().TypeText(word);
            world.Step();
            rt->input().PressKey(Key::Enter);
            world.Step();
        }
        ASSERT_TRUE(world.RunUntil([&] { return masterGame.wordPicked.empty() || ended(); }, 10));
    }
    world.Advance(3.3);
}

}  // namespace pendrix::game_scene_testing
