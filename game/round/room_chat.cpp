/*
 * A chat line goes through the same text filter and turn check twice: SendChat applies them before
 * the call leaves, ReceiveChat applies them again to what arrives and then writes to the local
 * feed. SendChat itself adds nothing but the slow-down notice, so the author sees the line only
 * when its own copy comes back through ReceiveChat. RunningGame picks the mode for both.
 */
#include "round/room_chat.h"

#include "chat/feed_log.h"
#include "chat/hidden_words.h"
#include "chat/message_rate.h"
#include "chat/talk_limits.h"
#include "platform/multiplayer.h"
#include "round/game_script.h"
#include "round/player_script.h"
#include "round/text.h"
#include "text/unicode.h"

namespace pendrix {

namespace {

// The author's own bucket keeps it inside what every receiver allows; receivers give a little
// more, since lines that left apart can arrive together.
struct ChatRates {
    MessageRate sent{kMessageBurst, kMessagesPerSecond};
    MessageRate received{kMessageBurst + 2, kMessagesPerSecond};
};
// Only the address matters, as the key of the runtime's slot.
const char kRatesKey = 0;

ChatRates& Rates(Runtime& runtime) {
    return runtime.Static<ChatRates>(&kRatesKey);
}

// Null stands for no game as well as a game that is not drawing, so callers treat both as open
// chat.
GameScript* RunningGame() {
    GameScript* game = GameScript::instance->get();
    return game && game->IsDrawing() ? game : nullptr;
}

// The text as it is shown: blanks squeezed; empty when it breaks the bounds.
std::string Shown(const std::string& text) {
    std::string squeezed = SqueezeBlanks(text);
    // The length is taken after squeezing, so surplus blanks cost nothing; exactly
    // kMaxMessageLength UTF-16 units still pass.
    if (squeezed.empty() || Utf16Length(squeezed) > kMaxMessageLength ||
        !text::IsPrintableText(squeezed))
        return {};
    return squeezed;
}

PlayerScript* LocalPlayerObject(Runtime& runtime) {
    for (GameObject* object : FindPlayerObjects(runtime)) {
        auto* view = object->GetComponent<NetworkView>();
        if (view && view->IsMine()) return object->GetComponent<PlayerScript>();
    }
    return nullptr;
}

}  // namespace

bool MayChatNow(Runtime& runtime) {
    GameScript* game = RunningGame();
    const NetPlayer* me = Network::Of(runtime).LocalPlayer();
    // While a word is drawn, an unknown local player counts as one who may not chat.
    return !game || (me && game->HasWordOfTurn(me->actorNumber));
}

bool SendChat(Runtime& runtime, const std::string& text) {
    std::string line = Shown(text);
    PlayerScript* me = LocalPlayerObject(runtime);
    NetworkView* view = me ? me->GetComponent<NetworkView>() : nullptr;
    if (line.empty() || !view || !MayChatNow(runtime)) return false;
    // Taken last, so a line refused for its text, its missing object or the turn uses up none of
    // the rate.
    if (!Rates(runtime).sent.Take(me->userIndex, runtime.time())) {
        FeedLog::Of(runtime).Add({FeedLine::Kind::Notice, 0, "Slow down a little"});
        return false;
    }
    GameScript* drawing = RunningGame();
    if (!drawing) {
        calls::Send<calls::RPCChat>(view, RpcTarget::All, line);
        return true;
    }
    for (const NetPlayer& p : Network::Of(runtime).PlayerList())
        if (p.actorNumber != me->userIndex && drawing->HasWordOfTurn(p.actorNumber))
            calls::SendTo<calls::RPCChat>(view, p.actorNumber, line);
    // The loop skipped the author, so this is the one copy that reaches its own feed.
    calls::SendTo<calls::RPCChat>(view, me->userIndex, line);
    return true;
}

void ReceiveChat(PlayerScript& author, const RpcCall& call, const std::string& text) {
    Runtime& runtime = author.runtime();
    auto* view = author.GetComponent<NetworkView>();
    if (!view || call.senderActor != view->ownerActor())
        return calls::LogIgnored(call, "not the author's own player object");
    std::string line = Shown(text);
    if (line.empty()) return calls::LogIgnored(call, "bad arguments");
    const NetPlayer* me = Network::Of(runtime).LocalPlayer();
    bool mine = me && me->actorNumber == call.senderActor;
    GameScript* drawing = RunningGame();
    // A player who has not guessed may not talk while the word is drawn, and a line among those
    // who know the word is not for a player who does not.
    if (drawing && !drawing->HasWordOfTurn(call.senderActor))
        return calls::LogIgnored(call, "the author does not know the word: chat is a guess now");
    if (drawing && !mine && !(me && drawing->HasWordOfTurn(me->actorNumber)))
        return calls::LogIgnored(call, "a line among those who know the word");
    // The author's own lines were already counted in SendChat. Others pay only after the checks
    // above: 30 valid lines at once leave kMessageBurst + 2.
    if (!mine && !Rates(runtime).received.Take(call.senderActor, runtime.time()))
        return calls::LogIgnored(call, "past the chat rate");
    FeedLog& log = FeedLog::Of(runtime);
    // A muted author's line has used its token by now and goes without a log entry.
    if (log.IsMuted(call.senderActor)) return;
    const NetPlayer* p = Network::Of(runtime).GetPlayer(call.senderActor);
    // An author no longer in the player list is named from its player object.
    std::string name = p ? p->nickName : author.username;
    FeedLine shown{FeedLine::Kind::Chat, call.senderActor, name + ": " + HideWords(line)};
    shown.guessedOnly = drawing != nullptr;
    log.Add(std::move(shown));
}

}  // namespace pendrix
