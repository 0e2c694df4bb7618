/*
 * Turns join and leave callbacks into feed lines while the component is enabled, and on Start
 * gives the feed the current room's name, if there is one.
 */
#include "round/room_feed_events.h"

#include "chat/feed_log.h"

namespace pendrix {

void RoomFeedEvents::OnEnable() {
    if (listening_) return;
    Network::Of(runtime()).AddCallbackTarget(this);
    listening_ = true;
}

void RoomFeedEvents::OnDisable() {
    // OnDestroy calls this too, so the flag keeps a second call from removing the target again.
    if (!listening_) return;
    Network::Of(runtime()).RemoveCallbackTarget(this);
    listening_ = false;
}

void RoomFeedEvents::Start() {
    if (const NetRoom* room = Network::Of(runtime()).CurrentRoom())
        FeedLog::Of(runtime()).EnterRoom(room->name);
}

void RoomFeedEvents::OnPlayerEnteredRoom(const NetPlayer& player) {
    FeedLog::Of(runtime()).Add(
        {FeedLine::Kind::Joined, player.actorNumber, player.nickName + " joined"});
}

void RoomFeedEvents::OnPlayerLeftRoom(const NetPlayer& player) {
    FeedLog::Of(runtime()).Add(
        {FeedLine::Kind::Left, player.actorNumber, player.nickName + " left"});
}

}  // namespace pendrix
