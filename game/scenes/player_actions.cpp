/*
 * Builds the card for one chosen player and keeps it current. The component sits on a layer that
 * stays active while only the card inside it is shown or hidden. Toggle picks the player in
 * actor_, which muting and voting then act on, and Close sets it back to 0. Update reads names,
 * mute state and votes afresh, so the button handlers change no labels themselves.
 */
#include "scenes/player_actions.h"

#include <algorithm>

#include "chat/feed_log.h"
#include "platform/multiplayer.h"
#include "round/game_script.h"
#include "round/kick_vote.h"
#include "scenes/game_scene_parts.h"
#include "scenes/scene_art.h"
#include "scenes/scene_kit.h"

namespace pendrix {

using namespace game_look;

// A tap on a different player while the card is open moves it there instead of closing it. The
// clamp limits the card's centre: an entry at x = 600 gets its card at 530, with the right edge at
// 660.
void PlayerActions::Toggle(int actor, float x) {
    if (!card) return;
    if (card->activeSelf() && actor_ == actor) return Close();
    actor_ = actor;
    card->localPosition.x = std::clamp(x, -530.0f, 530.0f);
    card->SetActive(true);
    // Fills the texts at once, so the card does not appear with the previous player's.
    Update();
}

void PlayerActions::Close() {
    if (card) card->SetActive(false);
    actor_ = 0;
}

void PlayerActions::ToggleMute() {
    FeedLog& log = FeedLog::Of(runtime());
    log.SetMuted(actor_, !log.IsMuted(actor_));
}

void PlayerActions::Vote() {
    KickVote* votes = game ? game->GetComponent<KickVote>() : nullptr;
    // A second vote against the same player is not sent.
    if (votes && !votes->VotedAgainst(actor_)) votes->VoteAgainst(actor_);
}

void PlayerActions::Update() {
    if (!card || !card->activeSelf()) return;
    const NetPlayer* p = Network::Of(runtime()).GetPlayer(actor_);
    if (!p) return Close();
    if (txtName) txtName->text = p->nickName;
    if (txtMute)
        txtMute->text = FeedLog::Of(runtime()).IsMuted(actor_) ? "Unmute chat" : "Mute chat";
    KickVote* votes = game ? game->GetComponent<KickVote>() : nullptr;
    bool voted = votes && votes->VotedAgainst(actor_);
    if (txtVote) {
        // With a standing of 2 and 3 the button reads "Voted: 2 of 3"; when no needed number is
        // known it reads just "Voted".
        auto [count, needed] = votes ? votes->Standing(actor_) : std::pair{0, 0};
        txtVote->text = !voted ? "Vote to remove"
                        : needed > 0
                            ? "Voted: " + std::to_string(count) + " of " + std::to_string(needed)
                            : "Voted";
    }
    if (btnVote) btnVote->interactable = !voted;
}

// A layer of its own: the game's root is drawn under the drawing, and the card goes over it.
PlayerActions& BuildPlayerActions(Runtime& rt, GameScript& game) {
    GameObject& layer = kit::Panel(rt, "PlayerActions", nullptr, {0, 0});
    layer.sortingOrder = 40;
    auto& actions = layer.AddComponent<PlayerActions>();
    actions.game = &game;
    auto& back = kit::MakeImage(rt, "Card", &layer, {0, 150}, {260, 176}, {1, 1, 1, 1});
    // Static, so the picture is painted on the first build and shared by later ones.
    static const auto art = art::Card(260, 176, 18, kCardTop, kCardBottom);
    back.sprite = art;
    GameObject& card = back.gameObject();
    actions.card = &card;
    actions.txtName = &MakeNameLabel(rt, "txtName", &card, {-14, 60}, {200, 34}, 22);
    Ref<PlayerActions> self(&actions);
    auto& close =
        kit::MakeButton(rt, "btnClose", &card, {104, 60}, {36, 36}, "\u00D7", kKeyDark, kText, 24);
    close.onClick.AddListener([self] {
        if (self) self->Close();
    });
    auto& mute =
        kit::MakeButton(rt, "btnMuteChat", &card, {0, 8}, {220, 48}, "", kKeyDark, kText, 20);
    actions.txtMute = mute.gameObject().FindChild("Text")->GetComponent<Label>();
    mute.onClick.AddListener([self] {
        if (self) self->ToggleMute();
    });
    auto& vote =
        kit::MakeButton(rt, "btnVoteKick", &card, {0, -52}, {220, 48}, "", kHurry, kText, 20);
    actions.txtVote = vote.gameObject().FindChild("Text")->GetComponent<Label>();
    actions.btnVote = &vote;
    vote.onClick.AddListener([self] {
        if (self) self->Vote();
    });
    card.SetActive(false);
    return actions;
}

}  // namespace pendrix
