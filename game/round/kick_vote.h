// Votes to take a troublemaker out of a running game. Any player votes against another one (to
// the master client); the master client counts one vote per voter, never a vote against oneself
// and only the votes of players still in the room, tells everyone where the vote stands, and
// when a majority of the others (everyone but the player voted against) agrees it asks the
// relay to take that player out, which the relay does for the master client alone. A player
// taken out cannot come back into the room.
#pragma once

#include <map>
#include <set>

#include "calls/remote_calls.h"
#include "platform/engine.h"
#include "platform/multiplayer.h"

namespace pendrix {

class KickVote : public Component, public NetCallbacks {
  public:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override { OnDisable(); }

    // The local player's vote against `actor`.
    void VoteAgainst(int actor);
    // Votes a player needs against it in a room of `players`.
    static int VotesNeeded(int players);
    // Where the vote against `actor` stands, as the master client last told it: votes, needed.
    std::pair<int, int> Standing(int actor) const;
    bool VotedAgainst(int actor) const { return myVotes_.count(actor) != 0; }

    void On(calls::RPCVoteKick, const RpcCall& c, int32_t actor);
    void On(calls::RPCKickVotes, const RpcCall& c, int32_t actor, int32_t votes, int32_t needed);
    void OnPlayerLeftRoom(const NetPlayer& player) override;

  private:
    static constexpr double kRemoveDelay = 0.5;
    Network& net() const { return Network::Of(runtime()); }
    Ref<NetworkView> view_;
    bool listening_ = false;
    std::map<int, std::set<int>> votes_;  // master client: voters by the actor voted against
    std::map<int, std::pair<int, int>> standing_;
    std::set<int> myVotes_;
};

}  // namespace pendrix
