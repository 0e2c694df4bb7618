/*
 * Fills the final ranking once, then leaves the room after a delay while the scores stay up.
 * ShowFinalScore copies what it needs from the room before leaveRoom runs, and PlayAgain later
 * uses that copy to ask the lobby for another game.
 */
#include "ingame/final_score_script.h"

#include "platform/multiplayer.h"
#include "platform/toolkit.h"
#include "profile/rank_item_script.h"
#include "rooms/network_lobby.h"
#include "round/game_engine.h"
#include "round/game_script.h"
#include "words/words_script.h"

namespace pendrix {

void FinalScoreScript::ShowFinalScore(std::vector<PlayerScore> list) {
    if (isOnScreen) return;
    isOnScreen = true;
    // Shown for the first time: the next game of the run may offer this game's words again.
    instance = this;
    if (auto* words = WordsScript::instance->get()) words->wordsPicked.clear();
    // Every row is hidden first, so a list shorter than rankItems leaves no unused row showing.
    for (auto& row : rankItems)
        if (row) row->SetActive(false);
    SortByScore(list);
    for (size_t r = 0; r < list.size() && r < rankItems.size(); ++r) {
        GameObject* row = rankItems[r].get();
        if (!row) continue;
        row->SetActive(true);
        const PlayerScore& record = list[r];
        if (auto* item = row->GetComponent<RankItemScript>()) {
            // The rank is the place in the sorted list, so equal scores still get different
            // numbers. The profile index passed on is one less than profileID: 1 becomes 0.
            item->SetValues(static_cast<int>(r) + 1, record.name, record.score,
                            record.profileID - 1);
            if (item->botBadge) item->botBadge->SetActive(record.isBot);
        }
        if (auto* tween = row->GetComponent<TweenPosition>()) {
            tween->ResetToBeginning();
            tween->PlayForward();
        }
    }
    // Moved only now, since the loop above still reads the list.
    shownScores = std::move(list);
    // Read while the client is still in the room; after leaveRoom, PlayAgain could no longer get
    // the name or the hint setting from it.
    if (const NetRoom* room = Network::Of(runtime()).CurrentRoom()) {
        finishedRoom = room->name;
        finishedWithHints = RoomHasLetterHints(room);
    }
    Invoke("leaveRoom", 3, [this] { leaveRoom(); });
}

void FinalScoreScript::leaveRoom() {
    Network::Of(runtime()).LeaveRoom(true);
}

void FinalScoreScript::BackToLobby() {
    if (auto* engine = GameEngine::instance->get()) engine->BackToLobby();
}

// The player objects go while still in the room; the trip then leaves it.
void FinalScoreScript::PlayAgain() {
    std::string room = finishedRoom;
    BackToLobby();
    if (auto* lobby = NetworkLobby::lobby->get()) lobby->PlayAgain(room, finishedWithHints);
}

}  // namespace pendrix
