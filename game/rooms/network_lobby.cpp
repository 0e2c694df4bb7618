#include "rooms/network_lobby.h"

#include "platform/toolkit.h"
#include "rooms/message_box_script.h"
#include "words/pick_a_word_script.h"

namespace pendrix {

void NetworkLobby::Awake() {
    duplicate_ = !KeepSingleInstance(lobby, *this);
}

void NetworkLobby::OnEnable() {
    if (duplicate_ || listening_) return;
    net().AddCallbackTarget(this);
    listening_ = true;
}

void NetworkLobby::OnDisable() {
    if (!listening_) return;
    net().RemoveCallbackTarget(this);
    listening_ = false;
}

void NetworkLobby::OnDestroy() {
    OnDisable();
}

void NetworkLobby::Start() {
    if (duplicate_) return;
    if (net().IsConnected())
        JoinToLobby();
    else
        StartTask("ConnectToServer", ConnectToServer());
    runtime().platform().keepScreenOn = true;
}

Task NetworkLobby::ConnectToServer() {
    co_await Seconds(1);
    net().ConnectUsingSettings();
}

void NetworkLobby::JoinToLobby() {
    net().JoinLobby();
}

void NetworkLobby::Reconnect() {
    net().ConnectUsingSettings();
}

void NetworkLobby::OnConnectedToMaster() {
    if (GameObject* box = disconnectedPanel.get()) runtime().Destroy(*box);
    disconnectedPanel.reset();
    LogLine("Connected to master");
    JoinToLobby();
    net().SetAutomaticallySyncScene(true);
}

void NetworkLobby::OnJoinedLobby() {
    LogLine("Connected to Lobby");
    // A link that came back goes back into its game at once.
    if (rejoinAtOnce_ && CanRejoin()) Rejoin();
}

void NetworkLobby::OnDisconnected(DisconnectCause, const std::string& reason) {
    LogLine("DISConnected to master");
    Invoke("Reconnect", 1, [this] { Reconnect(); });
    const std::string& scene = runtime().activeScene();
    if (scene == "Game") NoteLeavingGame(true);
    if (scene == "RoomOptions" || scene == "Game") {
        LogLine("Back to menu");
        runtime().LoadScene("Menu");
    }
    // A relay whose certificate fails the check is not one to wait for quietly: the player
    // learns why the game stays offline (the attempts go on, in case the relay is mended).
    const bool untrusted = reason.find("certificate not trusted") != std::string::npos;
    const std::string text =
        untrusted ? "Cannot connect securely: the server's certificate is not trusted"
                  : "Reconnecting...";
    if (!disconnectedPanel) {
        disconnectedPanel = ShowInfoDisconnect(text);
    } else if (auto* script = disconnectedPanel->GetComponent<MessageBoxScript>()) {
        script->SetMessge(text);
    }
}

GameObject* NetworkLobby::CreateBox(const std::string& templateName, const std::string& text) {
    GameObject* box = runtime().Instantiate(templateName, infoMessageParent.get());
    if (!box) return nullptr;
    if (auto* script = box->GetComponent<MessageBoxScript>()) script->SetMessge(text);
    box->SetActive(true);
    return box;
}

void NetworkLobby::ShowInfoMessage(const std::string& text) {
    CreateBox(messageTemplate, text);
}

// A notice that its caller takes away (who is choosing a word, the winner): nothing to answer,
// so no button, and the text in the middle.
GameObject* NetworkLobby::ShowInfo(const std::string& text) {
    GameObject* box = CreateBox(infoTemplate, text);
    if (!box) return nullptr;
    if (GameObject* ok = box->FindChild("OK")) ok->SetActive(false);
    if (GameObject* label = box->FindChild("Text")) {
        label->localPosition.y = 0;
        if (auto* text = label->GetComponent<Label>()) {
            text->fontSize = 32;
            text->bold = true;
        }
    }
    return box;
}

GameObject* NetworkLobby::ShowInfoDisconnect(const std::string& text) {
    GameObject* box = runtime().Instantiate(infoTemplate, infoMessageParent.get());
    if (!box) return nullptr;
    if (auto* script = box->GetComponent<MessageBoxScript>()) {
        script->SetMessge(text);
        if (script->bgImage) script->bgImage->color = disconnectBGColor;
    }
    box->SetActive(true);
    return box;
}

// One panel at a time: a panel left from an earlier turn goes first.
void NetworkLobby::ShowPickAWord(const OfferedWords& words, const OfferedMultipliers& multi) {
    if (PickAWordScript* old = clone.get()) runtime().Destroy(old->gameObject());
    GameObject* panel = runtime().Instantiate(pickAWordTemplate, infoMessageParent.get());
    if (!panel) return;
    auto* script = panel->GetComponent<PickAWordScript>();
    clone = script;
    if (script) script->SetWords(words, multi);
    panel->SetActive(true);
}

void NetworkLobby::PickArandomWord() {
    if (PickAWordScript* panel = clone.get()) panel->PickRandom();
}

// Both boxes in the game's colours: a deep blue card with a warm edge and an OK button.
void RegisterLobbyTemplates(Runtime& runtime) {
    auto box = [](const char* name, Vec2 size, bool withOk) {
        return [name, size, withOk](Runtime& rt, GameObject* parent) -> GameObject& {
            GameObject& root = rt.CreateObject(name, parent);
            // The screen behind is dimmed, as behind every other dialog of the game, so that the
            // box does not read as one more part of the scene it half covers. Only a look: taps
            // still reach the scene, as they always did.
            auto& dim = root.AddComponent<Image>();
            dim.size = {8000, 8000};
            dim.color = {0.03f, 0.04f, 0.1f, 0.55f};
            dim.raycastTarget = false;
            GameObject& edgeObject = rt.CreateObject("Edge", &root);
            auto& edge = edgeObject.AddComponent<Image>();
            edge.size = {size.x + 8, size.y + 8};
            edge.color = {1.0f, 0.72f, 0.3f, 1};
            edge.cornerRadius = 24;
            GameObject& cardObject = rt.CreateObject("Card", &root);
            auto& bg = cardObject.AddComponent<Image>();
            bg.size = size;
            bg.color = {0.19f, 0.21f, 0.44f, 1};
            bg.cornerRadius = 20;
            GameObject& textObject = rt.CreateObject("Text", &root);
            textObject.localPosition = {0, withOk ? 30.0f : 0.0f, 0};
            auto& text = textObject.AddComponent<Label>();
            text.size = {size.x - 40, withOk ? size.y - 110 : size.y - 30};
            text.wrap = true;
            text.fontSize = withOk ? 28 : 32;
            text.bold = !withOk;
            auto& script = root.AddComponent<MessageBoxScript>();
            script.txtMessage = &text;
            script.bgImage = &bg;
            if (!withOk) return root;
            GameObject& okObject = rt.CreateObject("OK", &root);
            okObject.localPosition = {0, -size.y / 2 + 50, 0};
            auto& ok = okObject.AddComponent<Button>();
            ok.size = {160, 60};
            ok.color = {1.0f, 0.72f, 0.3f, 1};
            ok.cornerRadius = 14;
            GameObject& okTextObject = rt.CreateObject("Text", &okObject);
            auto& okText = okTextObject.AddComponent<Label>();
            okText.size = {150, 56};
            okText.text = "OK";
            okText.bold = true;
            okText.color = {0.13f, 0.14f, 0.24f, 1};
            ok.onClick.AddListener([&script] { script.ButtonOkClicked(); });
            return root;
        };
    };
    runtime.RegisterTemplate(kMessageBoxTemplate, box("MessageBox", {620, 300}, true));
    runtime.RegisterTemplate(kInfoBoxTemplate, box("InfoBox", {620, 240}, true));
}

NetworkLobby& CreateNetworkLobby(Runtime& runtime) {
    GameObject& object = runtime.CreateObject("NetworkLobby");
    // Only root objects are ordered, so the pop-up layer's root carries the order: message boxes
    // and the word-choice panel stand above every scene.
    object.sortingOrder = 100;
    GameObject& layer = runtime.CreateObject("InfoMessageParent", &object);
    auto& networkLobby = object.AddComponent<NetworkLobby>();
    networkLobby.pickAWordTemplate = kPickAWordTemplate;
    networkLobby.messageTemplate = kMessageBoxTemplate;
    networkLobby.infoTemplate = kInfoBoxTemplate;
    networkLobby.infoMessageParent = &layer;
    return networkLobby;
}

}  // namespace pendrix
