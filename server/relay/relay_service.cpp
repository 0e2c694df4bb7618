// Services beside the relay: a connection that presents the relay's service secret may announce
// bots for rooms it is not in (the room filler's countdown). Nothing else changes for it: it
// joins and plays under the same rules as every client, and no client, master or not, has any
// way to make an announcement.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cmath>

#include "server/relay/relay_core.h"

namespace pendrix::relay {

using namespace protocol;

namespace {

// Compared through their digests, so that neither the secret's length nor where a guess goes
// wrong shows in the time the answer takes.
bool SameSecret(std::string_view given, std::string_view expected) {
    unsigned char a[EVP_MAX_MD_SIZE], b[EVP_MAX_MD_SIZE];
    unsigned int na = 0, nb = 0;
    if (EVP_Digest(given.data(), given.size(), a, &na, EVP_sha256(), nullptr) != 1 ||
        EVP_Digest(expected.data(), expected.size(), b, &nb, EVP_sha256(), nullptr) != 1)
        return false;
    return na == nb && CRYPTO_memcmp(a, b, na) == 0;
}

// Whole seconds left, rounded up, as the players are told them; 0 once the time has come.
uint16_t SecondsLeft(double at, double now) {
    if (at <= now) return 0;
    double left = std::ceil(at - now - 1e-6);
    return static_cast<uint16_t>(std::clamp(left, 1.0, double(kMaxBotsAnnouncedSeconds)));
}

}  // namespace

void RelayCore::ServiceLogin(Session& s, const protocol::ServiceLogin& f, double now) {
    if (s.service) return;
    if (settings_.serviceSecret.empty()) {
        Close(s.id, close_code::kServiceRefused, "this relay takes no services", now);
        return;
    }
    if (!SameSecret(f.secret, settings_.serviceSecret)) {
        Close(s.id, close_code::kServiceRefused, "service secret refused", now);
        return;
    }
    s.service = true;
    Log("session " + std::to_string(s.id) + " (user " + s.userId + ") is a service");
}

void RelayCore::AnnounceBots(Session& s, const protocol::AnnounceBots& f, double now) {
    std::string name(f.room);
    if (!s.service) {
        Refuse(s, "bot announcement for room " + QuoteName(name) + " from a connection that " +
                      "is not a service");
        return;
    }
    if (s.room && s.room->name == name) {
        Refuse(s, "bot announcement for room " + QuoteName(name) + ", which the service is in");
        return;
    }
    double at = f.seconds > 0 ? now + f.seconds : 0;
    switch (directory_.AnnounceBots(name, at, s.id)) {
        case Directory::AnnounceResult::NoSuchRoom:
            Refuse(s, "bot announcement for room " + QuoteName(name) + ", which does not exist");
            return;
        case Directory::AnnounceResult::NotOpen:
            Refuse(s, "bot announcement for room " + QuoteName(name) +
                          ", which is not visible and open");
            return;
        case Directory::AnnounceResult::Done:
            break;
    }
    Log("room " + QuoteName(name) + ": " +
        (at > 0 ? "bots announced in " + std::to_string(f.seconds) + " s" : "bots withdrawn") +
        " by session " + std::to_string(s.id));
}

void RelayCore::TellAnnouncedBots(Session& s, const Room& room, double now) {
    double at = directory_.BotsAt(room.name);
    if (at > now) Send(s, BotsAnnounced{SecondsLeft(at, now)});
}

void RelayCore::SendAnnouncements(double now) {
    for (auto& [name, at] : directory_.TakeAnnouncements(shard_)) {
        auto it = rooms_.find(name);
        if (it != rooms_.end())
            SendToRoom(*it->second, Message::Of(BotsAnnounced{SecondsLeft(at, now)}), 0);
    }
}

}  // namespace pendrix::relay
