#include "social/fb_manager.h"

#include "frontend/menu_script.h"
#include "rooms/network_lobby.h"
#include "round/game_engine.h"

namespace pendrix {

namespace {

// A name from the network as one line of at most `limit` characters (0: any length).
std::string FieldText(const std::string& text, int limit) {
    std::string out;
    int count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // Control characters go, line breaks included. Bytes of longer UTF-8 characters are all
        // 0x80 or above, so this never damages one.
        if (c < 0x20 || c == 0x7f) continue;
        bool starts = (c & 0xC0) != 0x80;
        // Only a byte that starts a character can end the text, so none is cut in half. With limit
        // 3, "Zoë!" counts Z, o and the first byte of ë, still copies its second byte, and stops
        // at the exclamation mark.
        if (starts && limit > 0 && count == limit) break;
        count += starts;
        out += static_cast<char>(c);
    }
    return out;
}

std::optional<std::string> TextField(const SocialJson& table, std::string_view key) {
    // A missing key gives nullopt, so callers test one optional and never a pointer.
    const SocialJson* value = table.Find(key);
    return value ? value->AsText() : std::nullopt;
}

// Counted in bytes, not characters.
constexpr size_t kMaxFriendsText = 4000;

}  // namespace

void FBManager::Awake() {
    on_ = SocialSdk::Configured(runtime());
    if (!on_) return;
    Ref<FBManager> self(this);
    sdk().onLoginCode = [self](const std::string& code, const std::string& page) {
        if (self) self->ShowLoginCode(code, page);
    };
    // An SDK that is already running is not initialised again, and SetInit is then not called.
    if (sdk().IsInitialized()) {
        sdk().ActivateApp();
    } else {
        sdk().Init(
            [self] {
                if (self) self->SetInit();
            },
            [](bool) {});
    }
}

void FBManager::OnDestroy() {
    // With on_ false Awake installed no handler, so the SDK is left alone.
    if (on_) sdk().onLoginCode = nullptr;
}

void FBManager::SetInit() {
    LogLine("FB Init done.");
    SetEnabled(true);
    LogLine(sdk().IsLoggedIn() ? "FB Logged in." : "FB not logged in");
}

SocialCallback FBManager::Bound(void (FBManager::*member)(const SocialResult&)) {
    Ref<FBManager> self(this);
    // A plain pointer, unlike the Ref: the runtime must outlive every pending reply.
    Runtime* rt = &runtime();
    return [self, member, rt](const SocialResult& result) {
        FBManager* manager = self.get();
        // A login may end after the menu was loaded again: its new manager takes the reply.
        if (!manager) manager = rt->FindObjectOfType<FBManager>();
        // With no manager in the scene at all, the reply is dropped.
        if (manager) (manager->*member)(result);
    };
}

void FBManager::FBLogin() {
    if (!on_) return;
    sdk().LogInWithReadPermissions({"public_profile", "email", "user_friends"},
                                   Bound(&FBManager::AuthCallBack));
}

void FBManager::AuthCallBack(const SocialResult& result) {
    if (sdk().IsLoggedIn()) {
        sdk().ActivateApp();
        FetchFBProfile();
        LogLine("FB Logged in.");
    } else {
        LogLine("FB NOT Logged in.");
        // A player who declined knows why; one whose tap could not reach the network is told.
        if (!result.Cancelled && !result.Error.empty())
            if (NetworkLobby* lobby = NetworkLobby::lobby->get())
                lobby->ShowInfoMessage("Facebook cannot be reached. Try again later.");
    }
}

void FBManager::FetchFBProfile() {
    // The id is not listed because the Graph API sends it along anyway; FetchProfileCallback needs
    // it.
    sdk().GraphRequest("/me?fields=first_name,last_name,email", HttpMethod::GET,
                       Bound(&FBManager::FetchProfileCallback), {});
}

// The reply holds the e-mail address and the account id: the log, which outlives the run, gets
// only what the game uses of it, and that it came.
void FBManager::FetchProfileCallback(const SocialResult& result) {
    const SocialJson& table = result.ResultDictionary;
    auto firstName = TextField(table, "first_name");
    auto lastName = TextField(table, "last_name");
    auto id = TextField(table, "id");
    // An error reply has none of them: nothing changes.
    if (!firstName || !lastName || !id) {
        LogLine("Profile: no profile in the reply" +
                (result.Error.empty() ? std::string() : ": " + result.Error));
        return;
    }
    LogLine("Profile: first name: " + *firstName);
    LogLine("Profile: received (first name, last name, id)");
    if (GameEngine* engine = GameEngine::instance->get()) {
        engine->myPlayer.firstname = *firstName;
        engine->myPlayer.lastname = *lastName;
        engine->myPlayer.Id = *id;
    }
    // Only proposed: the player confirms it as the username through the menu's usual path.
    if (MenuScript* menu = MenuScript::instance->get(); menu && menu->inputUsername)
        menu->inputUsername->text = FieldText(*firstName, menu->inputUsername->characterLimit);
}

void FBManager::FacebookGameRequest() {
    if (!on_) return;
    FBLogin();
    // Opened without waiting for the login, which may still be running or may fail.
    sdk().AppRequest("Hey! Come play this game with us!", {}, {}, {}, std::nullopt, "", "Pendrix",
                     nullptr);
}

void FBManager::FBShare() {
    if (!on_) return;
    Settings& settings = runtime().settings();
    sdk().ShareLink(settings.Get("share-link"), "Check it out!", "This is a fun social game",
                    settings.Get("share-picture"), nullptr);
}

// Does not use Bound: the list belongs to this manager's own label, so a reply that outlives the
// manager is dropped and not handed to a new one.
void FBManager::GetFriendsPlayingThisGame() {
    if (!on_) return;
    Ref<FBManager> self(this);
    sdk().GraphRequest("/me/friends", HttpMethod::GET,
                       [self](const SocialResult& result) {
                           FBManager* manager = self.get();
                           if (!manager) return;
                           auto tree = ParseSocialJson(result.RawResult);
                           const SocialJson* data = tree ? tree->Find("data") : nullptr;
                           // An unreadable reply, or one without a list, leaves the label as it
                           // was.
                           if (!data || !data->isList() || !manager->FriendsText) return;
                           std::string names;
                           for (const SocialJson& entry : data->items()) {
                               const SocialJson* name = entry.Find("name");
                               if (!name || !name->isString()) continue;
                               // Measured on the raw name before cleaning, so the text cannot pass
                               // the limit. At 3990 bytes a name of 20 ends the list, even if a
                               // shorter one follows.
                               if (names.size() + name->text().size() > kMaxFriendsText) break;
                               names += FieldText(name->text(), 0);
                           }
                           manager->FriendsText->text = names;
                       },
                       {});
}

void FBManager::ShowLoginCode(const std::string& userCode, const std::string& page) {
    if (!txtLoginCode) return;
    // An empty code is the signal to take the line away.
    if (userCode.empty()) {
        txtLoginCode->text.clear();
        return;
    }
    // The address is shortened for display only, as the player has to type it on another device or
    // in a browser.
    std::string shown = page;
    for (std::string_view scheme : {"https://", "http://"})
        if (shown.starts_with(scheme)) shown = shown.substr(scheme.size());
    txtLoginCode->text = "Enter " + userCode + " at " + shown;
}

}  // namespace pendrix
