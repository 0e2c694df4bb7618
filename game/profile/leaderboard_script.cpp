/*
 * Requests the leaderboard from the game's services, rebuilds the scrolling list from the reply,
 * and marks the player's own row. Start records where the list rests and sends the request; the
 * reply handler unsubscribes itself, replaces the rows and keeps the own row in myTarget. Update
 * compares that row with the visible area to show or hide a pinned copy of it. SnapTo scrolls to a
 * given row, working on the same content position that a new reply resets.
 */
#include "profile/leaderboard_script.h"

#include <algorithm>

#include "profile/profile_images.h"
#include "round/game_engine.h"

namespace pendrix {

// Nothing here restores the ordinary look, so a marked row stays marked until it is replaced.
// Marking it again changes nothing.
void LeaderboardEntry::SetMine() {
    if (bgMine) bgMine->gameObject().SetActive(true);
    const Color white{1, 1, 1, 1};
    for (Widget* w : std::initializer_list<Widget*>{txtRank.get(), txtUsername.get(),
                                                    txtScore.get(), imgStar.get()})
        if (w) w->color = white;
    if (imgBehindRank) imgBehindRank->gameObject().SetActive(false);
}

void LeaderboardScript::Start() {
    // Recorded before the request goes out, because a reply handled during that call already
    // scrolls back to this position.
    if (content && !haveTop_) {
        contentTop_ = content->localPosition.y;
        haveTop_ = true;
    }
    UpdateLeaderBoard();
}

void LeaderboardScript::Update() {
    GameObject* pinned = pinnedMine.get();
    if (!pinned) return;
    // Stays false when the player has no row in the list, which hides the pinned copy.
    bool show = false;
    if (GameObject* mine = myTarget.get(); mine && scrollRect) {
        auto* row = mine->GetComponent<Widget>();
        Rect view = scrollRect->WorldRect();
        Rect r = row ? row->WorldRect() : Rect{};
        // A row that is only partly cut off counts as out of view. The half unit absorbs rounding:
        // with the view's lower edge at 0, a row starting at -0.4 is still inside, one at -1 is
        // not.
        show = r.y < view.y - 0.5f || r.y + r.height > view.y + view.height + 0.5f;
    }
    if (pinned->activeSelf() != show) pinned->SetActive(show);
}

void LeaderboardScript::UpdateLeaderBoard() {
    GameEngine* engine = GameEngine::instance->get();
    Services* services = engine ? engine->services.get() : nullptr;
    if (!services) return;
    // Subscribed before the request, so that an answer given during the call is not missed.
    services->GetLeaderboardResult.Add(
        GetLeaderboardHandler(this, &LeaderboardScript::UpdateLeaderboard));
    services->GetLeaderboard();
}

void LeaderboardScript::UpdateLeaderboard(const std::vector<retUser>& users) {
    GameEngine* engine = GameEngine::instance->get();
    // Each request subscribes anew, so the handler leaves after one reply; otherwise a second
    // refresh would build the list twice.
    if (engine && engine->services)
        engine->services->GetLeaderboardResult.Remove(
            GetLeaderboardHandler(this, &LeaderboardScript::UpdateLeaderboard));
    if (!content) return;
    // A copy: outside a frame a destruction applies at once and changes the list.
    const std::vector<GameObject*> old = content->children();
    for (GameObject* row : old)
        runtime().Destroy(*row);
    myTarget.reset();
    static const std::vector<std::shared_ptr<Sprite>> kNone;
    const auto& pictures = engine ? engine->profileImages : kNone;
    const std::string mine = runtime().prefs().GetString("Username");
    // The place is the position in the reply: nothing is sorted here, and equal scores get
    // different places.
    for (size_t i = 0; i < users.size(); ++i) {
        const retUser& user = users[i];
        int p = static_cast<int>(i) + 1;
        GameObject* row = runtime().Instantiate(entryTemplate, content.get());
        if (!row) return;
        // The height covers p rows and the p - 1 gaps of 5 between them. With entryHeight 60, the
        // third row makes it 190 and sits 130 below startY.
        contentSize = {anchoredWidth - 150, entryHeight * p + 5.0f * (p - 1)};
        row->localPosition = {0, startY - (entryHeight + 5) * (p - 1), 1};
        auto* entry = row->GetComponent<LeaderboardEntry>();
        if (!entry) continue;
        if (entry->txtRank) entry->txtRank->text = std::to_string(p);
        if (entry->txtUsername) entry->txtUsername->text = user.UserName;
        if (entry->txtScore) entry->txtScore->text = std::to_string(user.score);
        if (user.profileImageID > 0 && entry->profileImage)
            entry->profileImage->sprite = ProfilePicture(pictures, user.profileImageID);
        if (user.UserName == mine) {
            entry->SetMine();
            myTarget = row;
            if (auto* pinned =
                    pinnedMine ? pinnedMine->GetComponent<LeaderboardEntry>() : nullptr) {
                pinned->txtRank->text = entry->txtRank->text;
                pinned->txtUsername->text = user.UserName;
                pinned->txtScore->text = entry->txtScore->text;
                pinned->profileImage->sprite = entry->profileImage->sprite;
                pinned->SetMine();
            }
        }
    }
    // From the top: the best places first; the own row, when it is further down, is pinned.
    if (haveTop_) content->localPosition.y = contentTop_;
    // Run at once, after the list is back at its top, so the pinned copy matches the new rows
    // without waiting for the next frame.
    Update();
}

// Brings the row to the middle of the view, then keeps the list inside the view: a row near
// either end of the list does not leave an empty band above or below it.
void LeaderboardScript::SnapTo(GameObject* target) {
    if (!target || !content || !scrollRect) return;
    Vec3 contentPos = content->localPosition;
    // The row's position in the space of content's parent; subtracting it puts the row at that
    // parent's origin. With content at y 100 and the row at -300, this is -200, content moves to
    // 300, and 300 - 300 = 0.
    Vec3 targetPos = contentPos + target->localPosition;
    content->localPosition.x = contentPos.x - targetPos.x;
    content->localPosition.y = contentPos.y - targetPos.y;

    Rect view = scrollRect->WorldRect();
    Rect extent = scrollRect->ContentRect();
    if (extent.height <= 0) return;
    // The rects are in world units but localPosition is in the parent's, so the shift is divided
    // by this scale: 30 world units at scale 0.5 are 60 local ones.
    float scale = content->parent() ? content->parent()->WorldScale().y : 1;
    if (scale == 0) return;
    float viewTop = view.y + view.height, top = extent.y + extent.height;
    // y grows upwards. A list shorter than the view, or one whose top has sunk below the view's,
    // is aligned at the top; otherwise a gap at the bottom is closed. With the view at 0 to 400
    // and the list at 50 to 1050, the shift is -50.
    float shift = 0;
    if (extent.height <= view.height || top < viewTop)
        shift = viewTop - top;
    else if (extent.y > view.y)
        shift = view.y - extent.y;
    content->localPosition.y += shift / scale;
}

}  // namespace pendrix
