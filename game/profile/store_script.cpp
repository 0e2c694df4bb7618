/*
 * Keeps one profile icon selected and its number stored in the preferences. Selecting an icon
 * first clears the others through the shared StoreScript instance, then marks itself, saves its
 * profileID and notifies the services if the engine has them.
 */
#include "profile/store_script.h"

#include "platform/multiplayer.h"
#include "profile/profile_images.h"
#include "round/game_engine.h"

namespace pendrix {

void ProfileIconScript::Start() {
    SetSelected(profileID == runtime().prefs().GetInt("ProfileImageID"));
    if (profileImage) {
        static const std::vector<std::shared_ptr<Sprite>> kNone;
        GameEngine* engine = GameEngine::instance->get();
        profileImage->sprite = ProfilePicture(engine ? engine->profileImages : kNone, profileID);
    }
}

void ProfileIconScript::SetSelected(bool selected) {
    if (selected) {
        // This must come before the icon marks itself, because the sweep includes this icon too.
        // It passes false, which takes the lower branch, so the calls do not recurse.
        if (StoreScript* store = StoreScript::instance->get()) store->DeselectAllIcons();
        isSelected = true;
        if (profileLocked) profileLocked->gameObject().SetActive(false);
        if (profileFrame) profileFrame->sprite = frameSelected;
        if (txtInfo) txtInfo->text.clear();
        runtime().prefs().SetInt("ProfileImageID", profileID);
        GameEngine* engine = GameEngine::instance->get();
        if (engine && engine->services) engine->services->SetUsername();
        return;
    }
    isSelected = false;
    if (profileFrame) profileFrame->sprite = frameUnselected;
    if (profileLocked) profileLocked->gameObject().SetActive(isLocked);
    if (txtInfo) txtInfo->text = isLocked ? "locked" : "owned";
}

void StoreScript::Awake() {
    instance = this;
}

void StoreScript::DeselectAllIcons() {
    for (const Ref<ProfileIconScript>& icon : profileIconsScripts)
        if (icon) icon->SetSelected(false);
}

void ChangeName::Awake() {
    auto* view = GetComponent<NetworkView>();
    // Without a NetworkView the owner counts as 0, giving "ActorNumber 0".
    int owner = view ? view->ownerActor() : 0;
    gameObject().SetName("ActorNumber " + std::to_string(owner));
}

}  // namespace pendrix
