/*
 * Keeps one log per runtime, found by the address of a private key, and raises the version with
 * each change so that a panel knows to redraw.
 */
#include "chat/feed_log.h"

#include "chat/talk_limits.h"

namespace pendrix {

namespace {
const char kFeedKey = 0;
}

FeedLog& FeedLog::Of(Runtime& runtime) {
    return runtime.Static<FeedLog>(&kFeedKey);
}

void FeedLog::Add(FeedLine line) {
    lines_.push_back(std::move(line));
    while (lines_.size() > kMaxFeedLines)
        lines_.pop_front();
    ++version_;
}

void FeedLog::Clear() {
    lines_.clear();
    ++version_;
}

void FeedLog::SetMuted(int actor, bool muted) {
    if (muted)
        muted_.insert(actor);
    else
        muted_.erase(actor);
    ++version_;
}

void FeedLog::EnterRoom(const std::string& room) {
    // Entering the same room again keeps its lines and mutes.
    if (room == room_) return;
    room_ = room;
    lines_.clear();
    muted_.clear();
    ++version_;
}

}  // namespace pendrix
