// The profile-picture store: one icon per picture, the chosen one framed. Choosing a picture
// stores it and tells the web service; a locked icon only looks locked (it can still be chosen).
#pragma once

#include <memory>
#include <vector>

#include "platform/engine.h"
#include "platform/toolkit.h"

namespace pendrix {

class ProfileIconScript : public Component {
  public:
    // Set with the scene.
    int profileID = 0;
    Ref<Label> txtInfo;
    Ref<Image> profileImage;
    Ref<Image> profileFrame;
    Ref<Image> profileLocked;
    std::shared_ptr<Sprite> frameSelected;
    std::shared_ptr<Sprite> frameUnselected;
    bool isLocked = false;

    bool isSelected = false;

    void Start() override;
    // The icon's button calls it with true.
    void SetSelected(bool selected);
};

class StoreScript : public Component {
  public:
    static inline PerRuntime<Ref<StoreScript>> instance;

    std::vector<Ref<ProfileIconScript>> profileIconsScripts;

    void Awake() override;
    void DeselectAllIcons();
};

// Renames the object it sits on after its owner in the room: "ActorNumber 3".
class ChangeName : public Component {
  public:
    void Awake() override;
};

}  // namespace pendrix
