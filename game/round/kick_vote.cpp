/*
 * Passes a vote round in a circle. A client sends its vote to the master client, which gathers the
 * voters in votes_, sends the new count to everyone and, once enough agree, takes the player out
 * after a short delay. A client keeps the last count it accepted in standing_ and writes it to the
 * feed, while myVotes_ holds what the local player asked for. Votes and counts arrive through the
 * view bound in Awake, departures through the callback registered while enabled.
 */
#include "round/kick_vote.h"

#include <algorithm>

#include "chat/feed_log.h"

namespace pendrix {

void KickVote::Awake() {
    view_ = GetComponent<NetworkView>();
    if (view_) calls::Bind<calls::Receiver::Kick>(*view_, this);
}

void KickVote::OnEnable() {
    // The flag keeps registration and removal in pairs, since OnDestroy runs OnDisable a second
    // time on an object already disabled.
    if (listening_) return;
    net().AddCallbackTarget(this);
    listening_ = true;
}

void KickVote::OnDisable() {
    if (!listening_) return;
    net().RemoveCallbackTarget(this);
    listening_ = false;
}

int KickVote::VotesNeeded(int players) {
    // With 5 players there are 4 others, and 4 / 2 + 1 = 3 must agree; with 4 players, 3 / 2
    // rounds down to 1, so 2 are enough.
    return std::max(1, (players - 1) / 2 + 1);
}

std::pair<int, int> KickVote::Standing(int actor) const {
    auto it = standing_.find(actor);
    return it == standing_.end() ? std::pair{0, 0} : it->second;
}

void KickVote::VoteAgainst(int actor) {
    const NetPlayer* me = net().LocalPlayer();
    if (!view_ || !me || actor == me->actorNumber || !net().GetPlayer(actor)) return;
    myVotes_.insert(actor);
    calls::Send<calls::RPCVoteKick>(view_.get(), RpcTarget::MasterClient, actor);
}

void KickVote::On(calls::RPCVoteKick, const RpcCall& c, int32_t actor) {
    if (!net().IsMasterClient())
        return calls::LogIgnored(c, "this client is not the master client");
    const NetRoom* room = net().CurrentRoom();
    if (!room || actor == c.senderActor) return calls::LogIgnored(c, "a vote against oneself");
    if (!net().GetPlayer(actor) || !net().GetPlayer(c.senderActor))
        return calls::LogIgnored(c, "not a player of the room");
    std::set<int>& voters = votes_[actor];
    // A repeated vote stops here, before any count goes out, so sending it again cannot move the
    // tally.
    if (!voters.insert(c.senderActor).second) return calls::LogIgnored(c, "a second vote");
    // Votes of players who have left since do not count.
    std::erase_if(voters, [&](int voter) { return !net().GetPlayer(voter); });
    int count = static_cast<int>(voters.size());
    int needed = VotesNeeded(room->playerCount());
    LogLine("Votes against " + std::to_string(actor) + ": " + std::to_string(count) + " of " +
            std::to_string(needed));
    if (view_) calls::Send<calls::RPCKickVotes>(view_.get(), RpcTarget::All, actor, count, needed);
    if (count < needed) return;
    // This ends the life of the set behind voters, so nothing below may use that reference; count
    // was copied out earlier.
    votes_.erase(actor);
    // A moment later, so that every client still knows whom the last count was about.
    Invoke("VotedOut" + std::to_string(actor), kRemoveDelay, [this, actor] {
        // The role is looked up when the delay is over, because the master client may have changed
        // in the meantime.
        const NetPlayer* me = net().LocalPlayer();
        // The room voted the master client itself out: it goes, as the others asked.
        if (me && actor == me->actorNumber)
            net().LeaveRoom();
        else if (net().IsMasterClient())
            net().RemovePlayer(actor);
    });
}

void KickVote::On(calls::RPCKickVotes, const RpcCall& c, int32_t actor, int32_t votes,
                  int32_t needed) {
    const NetRoom* room = net().CurrentRoom();
    if (!room || c.senderActor != room->masterClientActor)
        return calls::LogIgnored(c, "not the master client");
    const NetPlayer* p = net().GetPlayer(actor);
    if (!p || votes < 1 || needed < 1 || votes > needed || needed > room->maxPlayers)
        return calls::LogIgnored(c, "bad arguments");
    standing_[actor] = {votes, needed};
    std::string line = votes >= needed
                           ? p->nickName + " was voted out"
                           : "Vote to remove " + p->nickName + ": " + std::to_string(votes) +
                                 " of " + std::to_string(needed);
    FeedLog::Of(runtime()).Add({FeedLine::Kind::Notice, 0, line});
}

void KickVote::OnPlayerLeftRoom(const NetPlayer& player) {
    votes_.erase(player.actorNumber);
    standing_.erase(player.actorNumber);
    myVotes_.erase(player.actorNumber);
    // The leaver's own votes against others go too, besides the tally against it.
    for (auto& [actor, voters] : votes_)
        voters.erase(player.actorNumber);
}

}  // namespace pendrix
