/*
 * Copies the scores out of the player objects, sorts the copy, numbers the panel entries from it
 * and moves them. CheckSorting runs that chain on current scores, while SortRanks takes a list
 * from its caller. Records and entries are matched by actor number.
 */
#include "ingame/players_script.h"

#include <algorithm>

#include "ingame/friend_script.h"
#include "platform/toolkit.h"
#include "round/player_script.h"

namespace pendrix {

std::vector<PlayerScore> CollectPlayerScores(Runtime& runtime, bool withProfile) {
    std::vector<PlayerScore> list;
    for (GameObject* object : FindPlayerObjects(runtime)) {
        auto* player = object->GetComponent<PlayerScript>();
        list.push_back({player->userIndex, player->username, player->score,
                        withProfile ? player->profileImageID : 0, player->isBot});
    }
    return list;
}

// Being stable, it keeps tied players in their incoming order.
void SortByScore(std::vector<PlayerScore>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const PlayerScore& a, const PlayerScore& b) { return a.score > b.score; });
}

void PlayersScript::CheckSorting() {
    SortRanks(CollectPlayerScores(runtime(), false));
}

void PlayersScript::SortRanks(std::vector<PlayerScore> list) {
    SortByScore(list);
    int rankCounter = 0;
    for (const PlayerScore& record : list) {
        FriendScript* entry = GetFriendScript(record.Index);
        if (!entry) continue;
        // Counts only players with an entry: if the second of three has none, the third gets rank
        // 2 and no gap shows.
        entry->rank = ++rankCounter;
        AnimatePosition(*entry);
    }
}

FriendScript* PlayersScript::GetFriendScript(int userIDx) const {
    for (const auto& entry : friendScripts)
        if (entry && entry->userIndex == userIDx) return entry.get();
    return nullptr;
}

void PlayersScript::AnimatePosition(FriendScript& entry) {
    // Rank 2 goes to -220; a rank past the last position leaves the entry where it is.
    if (entry.rank < 1 || entry.rank > static_cast<int>(rankPositions.size())) return;
    float x = entry.gameObject().localPosition.x;
    float target = rankPositions[entry.rank - 1];
    if (x == target) return;
    TweenPosition* tween = entry.positionTween.get();
    if (!tween) {
        entry.gameObject().localPosition.x = target;
        return;
    }
    // Starting from the current x lets an entry caught in mid-slide turn without a jump.
    tween->from.x = x;
    tween->to.x = target;
    tween->ResetToBeginning();
    tween->PlayForward();
}

}  // namespace pendrix
