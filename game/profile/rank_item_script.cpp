/*
 * Fills a row's labels and picture, skipping widgets that are not set, and swaps the two
 * backgrounds when the name equals the stored username.
 */
#include "profile/rank_item_script.h"

#include "profile/profile_images.h"
#include "round/game_engine.h"

namespace pendrix {

void RankItemScript::SetValues(int rank, const std::string& name, int score, int profileID) {
    if (txtRank) txtRank->text = std::to_string(rank);
    if (txtName) txtName->text = name;
    if (txtScore) txtScore->text = std::to_string(score);
    if (profileImage) {
        static const std::vector<std::shared_ptr<Sprite>> kNone;
        auto* engine = GameEngine::instance->get();
        // ProfilePicture counts from 1, hence the + 1; without an engine the empty list yields the
        // default picture.
        profileImage->sprite =
            ProfilePicture(engine ? engine->profileImages : kNone, profileID + 1);
    }
    if (name == runtime().prefs().GetString("Username")) SetMine();
}

void RankItemScript::SetMine() {
    if (bgMine) bgMine->gameObject().SetActive(true);
    if (imgBehindRank) imgBehindRank->gameObject().SetActive(false);
}

}  // namespace pendrix
