// One row of the final scores screen: place, name, score and picture, with the player's own row
// marked. It looks like a leaderboard row; its slide-in is played by the final scores screen.
#pragma once

#include <memory>
#include <string>

#include "platform/engine.h"
#include "platform/toolkit.h"

namespace pendrix {

class RankItemScript : public Component {
  public:
    Ref<Label> txtRank;
    Ref<Label> txtName;
    Ref<Label> txtScore;
    Ref<Image> profileImage;
    Ref<Image> imgStar;
    Ref<Image> bgMine;
    Ref<Image> imgBehindRank;
    Ref<TweenPosition> tp;
    // Shown on a bot's row.
    Ref<GameObject> botBadge;

    // profileID is the 0-based index into the game context's profile pictures; an index that
    // names no picture (a player without one gives -1) shows the neutral default picture.
    void SetValues(int rank, const std::string& name, int score, int profileID);
    void SetMine();
};

}  // namespace pendrix
