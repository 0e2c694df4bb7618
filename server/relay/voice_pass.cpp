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

std::string SignVoicePass(std::string_view secret, const VoicePass& pass) {
    // A room name may hold '|'; it comes last, after the numbers, so no two passes sign the
    // same text.
    std::string text = std::to_string(pass.actor) + "|" + std::to_string(pass.expires) + "|" +
                       std::to_string(pass.epoch) + "|" + pass.room;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &length);
    return Hex(mac, length);
}

bool VerifyVoicePass(std::string_view secret, const VoicePass& pass) {
    std::string expected = SignVoicePass(secret, pass);
    return pass.mac.size() == expected.size() &&
           CRYPTO_memcmp(pass.mac.data(), expected.data(), expected.size()) == 0;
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
