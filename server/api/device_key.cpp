/*
 * Turns a device identifier into a keyed hex digest, and reads or creates the secret that such
 * digests depend on. The same secret and identifier give the same digest, so changing the secret
 * changes the key of every device. Key does not check its input; the identifier test is a separate
 * call.
 */
#include "device_key.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace pendrix::api {

bool IsAcceptableDeviceId(std::string_view id) {
    if (id.size() < kMinDeviceIdBytes || id.size() > kMaxDeviceIdBytes) return false;
    for (char c : id) {
        // Bytes from 0x80 up fail whether char is signed (negative, so below 0x20) or unsigned.
        if (c <= 0x20 || c >= 0x7F) return false;
    }
    return true;
}

std::string DeviceKeyer::Key(std::string_view deviceId) const {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
         reinterpret_cast<const unsigned char*>(deviceId.data()), deviceId.size(), mac, &len);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        // High nibble first: byte 0xA7 becomes "a7".
        out += kHex[mac[i] >> 4];
        out += kHex[mac[i] & 0xF];
    }
    return out;
}

std::string LoadSecret(const std::filesystem::path& file, bool create, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in && create) {
        unsigned char raw[32];
        if (RAND_bytes(raw, sizeof raw) != 1) {
            *error = "no random bytes for a new secret";
            return {};
        }
        static constexpr char kHex[] = "0123456789abcdef";
        std::string hex;
        for (unsigned char b : raw) {
            hex += kHex[b >> 4];
            hex += kHex[b & 0xF];
        }
        hex += '\n';
        // O_EXCL makes this fail if the file exists after all, unreadable or just created by
        // another process, rather than replace a secret already in use.
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || ::write(fd, hex.data(), hex.size()) != static_cast<ssize_t>(hex.size()) ||
            ::fsync(fd) != 0) {
            if (fd >= 0) ::close(fd);
            *error = "cannot write the secret file " + file.string();
            return {};
        }
        ::close(fd);
        // A new secret takes the same path as an old one: 65 bytes are read back and trimming the
        // newline leaves 64. The hex text itself is the secret; it is not decoded.
        in.open(file, std::ios::binary);
    }
    if (!in) {
        *error = "cannot read the secret file " + file.string();
        return {};
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::string secret = ss.str();
    auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    while (!secret.empty() && blank(secret.back()))
        secret.pop_back();
    std::size_t start = 0;
    while (start < secret.size() && blank(secret[start]))
        ++start;
    secret.erase(0, start);
    if (secret.size() < kMinSecretBytes) {
        *error = "the secret in " + file.string() + " is shorter than 32 bytes";
        return {};
    }
    return secret;
}

}  // namespace pendrix::api
