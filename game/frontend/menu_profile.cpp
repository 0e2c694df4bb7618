// The profile header of the menu: the stored name, score, rank and picture, the username check
// and the username panel of a first start.
#include "audio/sound_manager.h"
#include "frontend/menu_script.h"
#include "profile/enter_username_script.h"
#include "profile/profile_images.h"
#include "rooms/network_lobby.h"
#include "round/game_engine.h"
#include "text/unicode.h"

namespace pendrix {

namespace {

void ShowMessage(const std::string& text) {
    if (NetworkLobby* lobby = NetworkLobby::lobby->get()) lobby->ShowInfoMessage(text);
}

// Counts code points by skipping UTF-8 continuation bytes, those of the form 10xxxxxx. "é" is C3
// A9: C3 counts, A9 does not, giving 1.
size_t CountCharacters(std::string_view utf8) {
    size_t count = 0;
    for (unsigned char c : utf8)
        count += (c & 0xC0) != 0x80;
    return count;
}

}  // namespace

// Redraws the header from the stored preferences. It also overwrites the input field, so a typed
// name must be read or stored before this call or it is lost.
void MenuScript::SetProfileValues() {
    Preferences& prefs = runtime().prefs();
    std::string name = prefs.GetString("Username");
    // With no stored name the username panel opens and the rest of the header stays untouched.
    if (name.empty()) {
        if (enterUsernameObject) enterUsernameObject->SetActive(true);
        return;
    }
    if (inputUsername) inputUsername->text = name;
    if (txtScore) txtScore->text = std::to_string(prefs.GetInt("Score"));
    if (profileImage) {
        static const std::vector<std::shared_ptr<Sprite>> kNone;
        GameEngine* engine = GameEngine::instance->get();
        profileImage->sprite =
            ProfilePicture(engine ? engine->profileImages : kNone, prefs.GetInt("ProfileImageID"));
    }
    if (txtRank) txtRank->text = std::to_string(prefs.GetInt("Rank"));
}

void MenuScript::GetUsernameResult(const std::string& username) {
    if (!username.empty()) {
        SetProfileValues();
        return;
    }
    if (inputUsername) inputUsername->ActivateInputField();
}

// The users passed in are not used; the result only serves as a signal to redraw the header from
// the preferences.
void MenuScript::UpdateLeaderboard(const std::vector<retUser>&) {
    SetProfileValues();
}

// True means that the name passed the local checks, not that it is free. The service's answer
// comes later, to checkUsernameResultr, which stores the name.
bool MenuScript::IsValidUsername() {
    std::string name = Trimmed(inputUsername ? inputUsername->text : std::string());
    // The length is measured after trimming and in UTF-16 units: "Al" is refused, while a single
    // character outside the basic plane counts as 2.
    if (Utf16Length(name) < 3) {
        ShowMessage("Username should not be empty");
        return false;
    }
    // The service would only say "taken" of a name it cannot accept: say what is wrong.
    if (!text::IsAcceptableName(name)) {
        ShowMessage(CountCharacters(name) > text::kMaxNameChars
                        ? "Username should be at most " + std::to_string(text::kMaxNameChars) +
                              " characters"
                        : "Username may use letters, digits, signs and single spaces");
        return false;
    }
    if (Services* s = services()) {
        // Added before the request goes out, so that the handler is in place when the answer
        // comes. The handler takes itself off again on the result.
        s->CheckUsernameResult.Add(
            CheckIfUsernameIsValidHandler(this, &MenuScript::checkUsernameResultr));
        s->CheckIfUsernameIsValid(name);
    }
    if (txtScore) txtScore->text = std::to_string(runtime().prefs().GetInt("Score"));
    return true;
}

void MenuScript::checkUsernameResultr(bool ret) {
    // One answer ends the subscription, so a later check starts with a single handler. Removal
    // names the same object and method as the Add in IsValidUsername.
    if (Services* s = services())
        s->CheckUsernameResult.Remove(
            CheckIfUsernameIsValidHandler(this, &MenuScript::checkUsernameResultr));
    if (!ret) {
        ShowMessage("Username is taken!");
        // The name in force stays, in the header; only a player without one is asked again, on
        // a fresh panel.
        if (inputUsername) inputUsername->text = runtime().prefs().GetString("Username");
        if (enterUsernameObject && runtime().prefs().GetString("Username").empty()) {
            if (auto* panel = enterUsernameObject->GetComponent<EnterUsernameScript>())
                if (panel->input) panel->input->SetTextWithoutNotify("");
            enterUsernameObject->SetActive(true);
        }
        SetProfileValues();
        return;
    }
    if (enterUsernameObject) enterUsernameObject->SetActive(false);
    // Must precede SetProfileValues, which would otherwise put the old name back into the field
    // or, with none stored, open the username panel again.
    runtime().prefs().SetString("Username",
                                Trimmed(inputUsername ? inputUsername->text : std::string()));
    SetProfileValues();
    // OnDestroy looks for this call by its name and runs it early if the menu goes first, so the
    // two strings must stay equal.
    Invoke("UpdateUsername", 1, [this] { UpdateUsername(); });
    OpenCanvas(MenuCanvas.get(), PlayCanvas.get(), false);
}

void MenuScript::UpdateUsername() {
    if (Services* s = services()) s->SetUsername();
}

}  // namespace pendrix
