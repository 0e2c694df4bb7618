#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <random>

#include "server/relay/voice_room.h"

namespace pendrix::relay {

namespace {

std::string Hex(const unsigned char* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

}  // namespace

std::string HmacHex(std::string_view secret, std::string_view text) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &length);
    return Hex(mac, length);
}

bool SameMac(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string SignVoicePass(std::string_view secret, const VoicePass& pass) {
    // A room name may hold '|'; it comes last, after the numbers, so no two passes sign the
    // same text.
    std::string text = std::to_string(pass.actor) + "|" + std::to_string(pass.expires) + "|" +
                       std::to_string(pass.epoch) + "|" + pass.room;
    return HmacHex(secret, text);
}

std::string SignJoinTicket(std::string_view secret, const JoinTicketData& t) {
    // Another text than any voice pass's (it starts with a word), even under the same secret;
    // the room name comes last, as it may hold '|'.
    std::string text = "ticket|" + std::string(t.random ? "random" : "name") + "|" +
                       std::to_string(t.expires) + "|" + t.reservation + "|" + t.room;
    return HmacHex(secret, text);
}

bool VerifyVoicePass(std::string_view secret, const VoicePass& pass) {
    return SameMac(pass.mac, SignVoicePass(secret, pass));
}

std::string RandomVoiceSecret() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        std::random_device device;
        for (auto& b : bytes)
            b = static_cast<unsigned char>(device());
    }
    return Hex(bytes, sizeof bytes);
}

}  // namespace pendrix::relay
