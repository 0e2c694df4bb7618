// The leaderboard screen of the menu: the web service's global list, one row per user (place,
// name, score, picture), the player's own row marked. The list opens at its top, so that the
// first places are what a player sees; while the own row is out of the view, a copy of it stays
// pinned at the view's bottom.
//
// Each refresh adds one handler to the web service's leaderboard result and each reply takes one
// away; a refresh that got no reply leaves its handler, so the next reply rebuilds the rows twice
// (to the same result).
#pragma once

#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/toolkit.h"
#include "webservice/records.h"

namespace pendrix {

class LeaderboardEntry : public Component {
  public:
    Ref<Label> txtRank;
    Ref<Label> txtUsername;
    Ref<Label> txtScore;
    Ref<Image> imgStar;
    Ref<Image> imgBehindRank;
    Ref<Image> bgMine;
    Ref<Image> profileImage;

    void SetMine();
};

class LeaderboardScript : public Component {
  public:
    // Set with the scene.
    Ref<GameObject> content;
    std::string entryTemplate;
    float startY = -70;
    float entryHeight = 140;
    Ref<ScrollView> scrollRect;
    // The content area's size as the rows set it; its width is the anchored width less 150.
    Vec2 contentSize{0, 0};
    float anchoredWidth = 0;

    // The player's own row of the last refresh.
    Ref<GameObject> myTarget;
    // Set with the scene: a row (from the entry template) over the bottom of the view, shown
    // with the own place while the own row is not wholly in view.
    Ref<GameObject> pinnedMine;

    void Start() override;
    void Update() override;

    void UpdateLeaderBoard();
    void UpdateLeaderboard(const std::vector<retUser>& users);
    void SnapTo(GameObject* target);

  private:
    float contentTop_ = 0;
    bool haveTop_ = false;
};

}  // namespace pendrix
