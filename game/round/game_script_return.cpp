// A player who took its place back in a running game. The relay vouches for who it was
// (OnPlayerReturned, never the client's own word); every client moves the former actor's awards
// and turn place to the new actor, and the master client hands the returning client the points
// it had, which its new player object then streams as its owner.
#include <algorithm>

#include "chat/feed_log.h"
#include "round/game_script.h"
#include "round/player_script.h"
#include "round/scoring.h"

namespace pendrix {

int GameScript::PlaceOf(int actor, int viewId) const {
    int first = actor;
    // A chain of returns, bounded by the room's departures.
    for (int hops = 0; hops < 64; ++hops) {
        auto former = formerOf_.find(first);
        if (former == formerOf_.end()) break;
        first = former->second;
    }
    auto known = placeOf_.find(first);
    if (known != placeOf_.end()) return known->second;
    placeOf_[actor] = viewId;
    return viewId;
}

void GameScript::OnPlayerReturned(int actor, int former) {
    if (actor == former || formerOf_.count(actor)) return;
    formerOf_[actor] = former;
    auto take = [&](std::map<int, int>& from) {
        auto it = from.find(former);
        if (it == from.end()) return;
        from[actor] = it->second;
        from.erase(former);
    };
    take(awarded_);
    take(scoreBase_);
    if (std::find(guessedThisTurn_.begin(), guessedThisTurn_.end(), former) !=
        guessedThisTurn_.end())
        guessedThisTurn_.push_back(actor);
    if (userTurnIndex == former) userTurnIndex = actor;
    const NetPlayer* local = net().LocalPlayer();
    bool isMe = local && local->actorNumber == actor;
    if (!isMe) {
        const NetPlayer* p = net().GetPlayer(actor);
        FeedLog::Of(runtime()).Add(
            {FeedLine::Kind::Joined, actor, (p ? p->nickName : std::string()) + " is back"});
    }
}

// The returning client heard the relay's word before its game screen was there, so the master
// client tells it once its player object has come (the screen is there by then).
void GameScript::WelcomeBackReturned() {
    if (!net().IsMasterClient() || !view_) return;
    for (const auto& [actor, former] : formerOf_) {
        if (welcomed_.count(actor)) continue;
        bool arrived = false;
        for (GameObject* object : FindPlayerObjects(runtime()))
            arrived = arrived || object->GetComponent<PlayerScript>()->userIndex == actor;
        if (!arrived) continue;
        welcomed_.insert(actor);
        auto given = awarded_.find(actor);
        auto base = scoreBase_.find(actor);
        int points = SaturatingAdd(given == awarded_.end() ? 0 : given->second,
                                   base == scoreBase_.end() ? 0 : base->second);
        calls::SendTo<calls::RPCWelcomeBack>(view_.get(), actor, former, points);
    }
}

// The master client's word, which it has from the relay: a client never claims a place itself.
void GameScript::On(calls::RPCWelcomeBack, const RpcCall& c, int32_t former, int32_t points) {
    if (!FromMaster(c)) return Ignore(c, "not the master client");
    const NetPlayer* local = net().LocalPlayer();
    if (points < 0 || former <= 0 || !local || former == local->actorNumber)
        return Ignore(c, "bad arguments");
    formerOf_[local->actorNumber] = former;
    LogLine("Back in the game with " + std::to_string(points) + " points");
    welcomeBackPoints_ = points;
    ApplyWelcomeBack();
}

void GameScript::ApplyWelcomeBack() {
    PlayerScript* me = myPlayerScript.get();
    if (welcomeBackPoints_ < 0 || !me) return;
    me->score = std::max(me->score, welcomeBackPoints_);
    // What the master client gave back is what the others believe of this player's stream.
    awarded_[me->userIndex] = std::max(awarded_[me->userIndex], welcomeBackPoints_);
    welcomeBackPoints_ = -1;
}

}  // namespace pendrix
